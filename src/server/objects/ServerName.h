#pragma once

namespace collab::objects {

// The ProgID the server is registered under; also the source of its
// exception reports.
inline constexpr const char *ServerName = "ValdrinOrvastaSession";

// Login's profile argument of a client that only reads (an export): a
// store that is not there yet is then not made.
inline constexpr const char *ReadOnlyLogin = "read only";

} // namespace collab::objects
