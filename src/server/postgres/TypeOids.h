#pragma once

namespace collab::postgres {

// The built-in type OIDs of the values we bind and read in binary form;
// fixed by PostgreSQL (pg_type.dat), the same in every cluster.
inline constexpr unsigned BoolOid = 16;
inline constexpr unsigned ByteaOid = 17;
inline constexpr unsigned Int8Oid = 20;
inline constexpr unsigned Int2Oid = 21;
inline constexpr unsigned Int4Oid = 23;
inline constexpr unsigned TextOid = 25;
inline constexpr unsigned ByteaArrayOid = 1001;
inline constexpr unsigned Int4ArrayOid = 1007;
inline constexpr unsigned Int8ArrayOid = 1016;

} // namespace collab::postgres
