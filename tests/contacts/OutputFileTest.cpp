// The export's -o FILE: written whole or not at all, as a command-line tool
// writes its output file.
#include "ContactsTestSupport.h"

#include "contacts/OutputFile.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using contacts::OutputFile;
using contactstest::TemporaryFolder;
using ::testing::HasSubstr;

// Opens in binary mode so the bytes come back unchanged, with any CR before LF kept.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
// bits. A regular file of 0100640 gives 0640, which can be compared with a plain mode such as
// 0640. EXPECT rather than ASSERT lets the test go on after a failed stat, and the zeroed status
// then gives 0.
mode_t modeOf(const std::string &path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The names in the folder, so that no partial file is left behind.
std::vector<std::string> namesIn(const std::string &folder)
{
    // Sorted so that a comparison with an expected list does not depend on the order the directory
    // lists its entries.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What OutputFile::write threw, or "" when it wrote.
std::string failureOf(const std::string &path, const std::string &text, std::ostream &out)
{
    // Only OutputFile::Failure is caught, so any other exception escapes and fails the test on its
    // own.
    try {
        OutputFile::write(path, text, out);
        return {};
    } catch (const OutputFile::Failure &failure) {
        return failure.what();
    }
}

TEST(OutputFileTest, AnExistingFileIsReplacedWholeAndKeepsItsMode)
{
    const TemporaryFolder folder;
    std::ostringstream out;
    // Each mode is tried on a freshly written file in the same folder, so every pass starts from
    // the same "old\n" contents.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        const std::string path = folder.write("friends.vcf", "old\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        // Root passes permission checks, so for root a 0444 file is written like the others and
        // only the non-root case expects the refusal.
        if (mode == 0444 && geteuid() != 0) {
            // Read-only for its owner: refused as the system refuses it.
            EXPECT_THAT(failureOf(path, "new\n", out), HasSubstr("Permission denied"));
            EXPECT_EQ(readFile(path), "old\n");
        } else {
            EXPECT_EQ(failureOf(path, "new\n", out), "");
            EXPECT_EQ(readFile(path), "new\n");
        }
        // In both branches the file keeps the mode it had before the call.
        EXPECT_EQ(modeOf(path), mode);
        // A single name means no temporary or partial sibling was left next to the file.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"friends.vcf"});
        // Gives the owner write permission back before the next pass writes the file again.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    // Naming a file sends nothing to the stream passed as out.
    EXPECT_EQ(out.str(), "");
}

TEST(OutputFileTest, ANewFileTakesTheUmask)
{
    const TemporaryFolder folder;
    std::ostringstream out;
    const mode_t before = umask(027);
    EXPECT_EQ(failureOf(folder.path() + "/new.vcf", "text", out), "");
    // Put back at once, so the changed mask does not reach later tests even if an expectation
    // fails.
    umask(before);
    EXPECT_EQ(modeOf(folder.path() + "/new.vcf"), mode_t(0640));
    EXPECT_EQ(readFile(folder.path() + "/new.vcf"), "text");
}

TEST(OutputFileTest, ASymbolicLinkIsFollowedToItsFileAndStaysALink)
{
    const TemporaryFolder folder;
    std::ostringstream out;
    std::filesystem::create_directories(folder.path() + "/real");
    // second points to first, and first points to real/book.vcf. Both targets are relative, so
    // each is resolved from the folder that holds the link.
    const std::string target = folder.write("real/book.vcf", "old");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // A relative link, through a second link.
    std::filesystem::create_symlink("real/book.vcf", folder.path() + "/first");
    std::filesystem::create_symlink("first", folder.path() + "/second");
    // A dangling link makes the file it names.
    std::filesystem::create_symlink("real/made.vcf", folder.path() + "/dangling");

    EXPECT_EQ(failureOf(folder.path() + "/second", "new", out), "");
    // The links are still links after the write, so the file at the end of the chain was replaced
    // and the links were not.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + "/second"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + "/first"));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), mode_t(0600));

    // The dangling link names real/made.vcf, which does not exist yet, so the write has to create
    // it there.
    EXPECT_EQ(failureOf(folder.path() + "/dangling", "made", out), "");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + "/dangling"));
    EXPECT_EQ(readFile(folder.path() + "/real/made.vcf"), "made");
    // Only the two target files are in real, with nothing left over from either write.
    EXPECT_EQ(namesIn(folder.path() + "/real"), (std::vector<std::string>{"book.vcf", "made.vcf"}));

    // A link that names itself cannot be resolved. The system's ELOOP text is expected in the
    // failure.
    std::filesystem::create_symlink("loop", folder.path() + "/loop");
    EXPECT_THAT(failureOf(folder.path() + "/loop", "x", out), HasSubstr("Too many levels of symbolic links"));
}

struct NotRegular {
    const char *label;
    const char *kind;
};

TEST(OutputFileTest, WhatIsNotARegularFileIsRefusedWithWhatItIs)
{
    const TemporaryFolder folder;
    const std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = folder.path() + "/socket";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the path into sun_path with snprintf, which keeps the terminating NUL within the
    // field's size.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding the socket creates the socket file at socketPath.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    std::filesystem::create_directories(folder.path() + "/folder");
    // The link is reported as a FIFO, so links are followed before the kind of file is judged.
    std::filesystem::create_symlink(fifo, folder.path() + "/link-to-fifo");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {fifo, "a FIFO (named pipe), not a regular file: nothing written"},
        {folder.path() + "/link-to-fifo", "a FIFO (named pipe), not a regular file: nothing written"},
        {socketPath, "a socket, not a regular file: nothing written"},
        {folder.path() + "/folder", "a folder, not a regular file: nothing written"},
        {"/dev/null", "a character device, not a regular file: nothing written"},
    };
    std::ostringstream out;
    for (const auto &[path, message] : cases) {
        SCOPED_TRACE(path);
        // Each message is the path, a colon and a blank, then what the file is.
        EXPECT_EQ(failureOf(path, "text", out), path + ": " + message);
    }
    close(sock);
    // After the refusals the FIFO is still a FIFO and the link is still a link.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + "/link-to-fifo"));
    EXPECT_EQ(out.str(), "");
}

TEST(OutputFileTest, AFailureGivesTheSystemsReasonAndLeavesTheFileAsItWas)
{
    const TemporaryFolder folder;
    std::ostringstream out;
    // The parent folder does not exist, so the system's ENOENT text follows the "cannot be
    // written" prefix.
    EXPECT_EQ(failureOf(folder.path() + "/missing/friends.vcf", "x", out),
              folder.path() + "/missing/friends.vcf: cannot be written: No such file or directory");

    // A write the file system refuses half way (here the file size limit,
    // which fails a write as a full disk does): the old file stays whole and
    // no partial file is left.
    const std::string path = folder.write("friends.vcf", "the old contents\n");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The file size limit and the ignored signal are set only in a forked child, so the test
    // process itself is not touched by them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        // The limit is 4096 bytes against 100000 bytes of text, so the write fails part way.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::ostringstream ignored;
        const std::string failure = failureOf(path, std::string(100000, 'x'), ignored);
        // The child sends the failure message through the pipe. Its exit status says whether the
        // whole message got through.
        const ssize_t wrote = write(pipeEnds[1], failure.data(), failure.size());
        // _exit skips atexit handlers and stdio flushing, which the child inherited from the test
        // process.
        _exit(wrote == ssize_t(failure.size()) ? 0 : 1);
    }
    // The parent closes its copy of the write end, so read returns 0 once the child has exited.
    close(pipeEnds[1]);
    std::string failure;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        failure.append(buffer, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failure, path + ": cannot be written: File too large");
    EXPECT_EQ(readFile(path), "the old contents\n");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"friends.vcf"});
}

TEST(OutputFileTest, StandardOutputIsWrittenAsSuchUnderItsNames)
{
    // "-" always; /dev/fd/1 and /dev/stdout when they are this process's
    // standard output, here a pipe.
    for (const char *name : {"-", "/dev/fd/1", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The pipe becomes the child's standard output, so /dev/fd/1 and /dev/stdout name the
            // pipe too.
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            std::ostringstream buffered;
            // The parent reads the pipe and must get the text exactly once, whether it went to
            // descriptor 1 directly or through the buffered stream. A failure sends "failed: " and
            // the reason, so a mismatch shows why.
            const std::string failure = failureOf(name, "BEGIN:VCARD\r\n", buffered);
            // What was meant for standard output, written there now.
            const std::string out = failure.empty() ? buffered.str() : "failed: " + failure;
            _exit(write(STDOUT_FILENO, out.data(), out.size()) == ssize_t(out.size()) ? 0 : 1);
        }
        // Closing the write end here lets the read loop end at EOF when the child exits.
        close(pipeEnds[1]);
        std::string got;
        char buffer[512];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, std::size_t(n));
        close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(got, "BEGIN:VCARD\r\n");
    }
}

TEST(OutputFileTest, TheExtensionIsReadWithoutRegardToCase)
{
    // ".csv" has no extension, since a name that only starts with a dot has none. In "x.tar.CSV"
    // only the last suffix counts, and it is lower-cased.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"friends.csv", "csv"}, {"FRIENDS.CSV", "csv"}, {"a/b.Csv", "csv"},   {"friends.VCF", "vcf"},
        {"friends", ""},        {".csv", ""},           {"x.tar.CSV", "csv"},
    };
    for (const auto &[path, extension] : cases)
        EXPECT_EQ(OutputFile::extension(path), extension) << path;
}

} // namespace
