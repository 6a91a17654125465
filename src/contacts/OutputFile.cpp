#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace contacts {

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

// What a file that is not a regular one is, for the refusal.
const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The path with every symbolic link at its end followed: the file a write
// to it means. Throws Failure for a loop of links.
std::string followLinks(const std::string &path, const std::string &shown)
{
    std::filesystem::path at(path);
    for (int links = 0;; ++links) {
        struct stat status {};
        if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return at.string();
        if (links == 40)
            throw OutputFile::Failure(shown + ": cannot be written: " + systemReason(ELOOP));
        std::string target(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(at.c_str(), target.data(), target.size());
        if (length < 0)
            throw OutputFile::Failure(shown + ": cannot be written: " + systemReason(errno));
        target.resize(std::size_t(length));
        const std::filesystem::path next(target);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

// An open descriptor closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes it; the system's error, or 0.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

void writeToStandardOutput(const std::string &shown, std::string_view text, std::ostream &out)
{
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    if (!out)
        throw OutputFile::Failure(shown + ": cannot be written: the standard output failed");
}

} // namespace

std::string OutputFile::extension(const std::string &path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension;
}

void OutputFile::write(const std::string &path, std::string_view text, std::ostream &standardOutput)
{
    if (path == "-")
        return writeToStandardOutput("standard output", text, standardOutput);
    const auto cannot = [&](int error) { return Failure(path + ": cannot be written: " + systemReason(error)); };

    // The program's own standard output under another name (/dev/fd/1).
    struct stat status {};
    const bool exists = stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        throw cannot(errno);
    if (exists && !S_ISREG(status.st_mode)) {
        struct stat out {};
        if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == status.st_dev && out.st_ino == status.st_ino)
            return writeToStandardOutput(path, text, standardOutput);
        throw Failure(path + ": " + kindOf(status.st_mode) + ", not a regular file: nothing written");
    }

    const std::filesystem::path target(followLinks(path, path));
    // Replaced only where it could have been written over.
    if (exists && access(target.c_str(), W_OK) != 0)
        throw cannot(errno);
    mode_t mode;
    if (exists) {
        mode = status.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string partial = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    Descriptor file(mkstemp(partial.data()));
    if (file.get() < 0)
        throw cannot(errno);
    const auto fail = [&](int error) {
        unlink(partial.c_str());
        return cannot(error);
    };
    if (fchmod(file.get(), mode) != 0)
        throw fail(errno);
    if (exists && fchown(file.get(), status.st_uid, status.st_gid) != 0) {
        // Only the owner's group can be kept by someone else; the rest stays ours.
        static_cast<void>(fchown(file.get(), uid_t(-1), status.st_gid));
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(file.get(), text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        done += std::size_t(wrote);
    }
    if (fsync(file.get()) != 0)
        throw fail(errno);
    if (const int error = file.close())
        throw fail(error);
    if (rename(partial.c_str(), target.c_str()) != 0)
        throw fail(errno);
    // The rename itself made durable; a folder that cannot be synced still
    // holds the whole file.
    Descriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        static_cast<void>(fsync(directory.get()));
}

} // namespace contacts
