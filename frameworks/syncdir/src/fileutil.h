#pragma once
// File helpers of the synchronised folder. None of them follows a symbolic
// link below the folder: links are neither read, written nor descended.

#include <Poco/DigestEngine.h>
#include <Poco/Path.h>

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace syncdir {
namespace detail {

// Size of a regular file (not following a link), or -1 for anything else.
// With modifiedUtc, a regular file's modification time goes there as UTC
// "YYYY-MM-DDTHH:MM:SSZ" (empty when it has no such form).
int64_t regularFileSize(const std::string& path, std::string* modifiedUtc = nullptr);
bool isSymlink(const std::string& path);
// Bytes an unprivileged user may still write on the file system of `folder`
// (or of its nearest existing ancestor, for a folder not made yet); -1 when
// it cannot be told.
int64_t freeBytes(const std::string& folder);

// The folders between `folder` and `file` (a path below it).
std::vector<std::string> innerFolders(const Poco::Path& folder, const Poco::Path& file);
// Whether one of those folders below `root` is a symbolic link.
bool linkOnTheWay(const std::string& root, const std::vector<std::string>& components);

// Creates `root` with its missing ancestors, then each of `components`
// below it; a component that is a symbolic link or not a folder is an error.
void createFolders(const std::string& root, const std::vector<std::string>& components);

// Removes a file or a link (never what a link points to); a missing file is
// not an error.
void removeFile(const std::string& path);
void renameFile(const std::string& from, const std::string& to);

// An output stream buffer over a side file: the file next to a final file
// where a download is written before its MD5 is verified. Writes go straight
// to the file; a failed write puts the stream in the bad state and keeps the
// reason for error().
//
// A side file is never written through: only this process's own regular
// file (not a symbolic link, one hard link only, owned by this user) is kept
// for resuming. Whatever else is at that name (a link to a file elsewhere, a
// hard link, someone else's file, a pipe) is removed, never opened for
// writing, and a new file is created exclusively in its place.
class FileWriteBuf : public std::streambuf {
public:
    FileWriteBuf() = default;
    ~FileWriteBuf() override;
    FileWriteBuf(const FileWriteBuf&) = delete;
    FileWriteBuf& operator=(const FileWriteBuf&) = delete;

    // keep: keeps our own side file at `path`, positioned at its end, and
    // returns its size; when there is none, returns -1 and opens nothing.
    // Otherwise (or when nothing could be kept) creates a new empty side file
    // and returns 0. Throws when the name cannot be freed or created.
    int64_t openSide(const std::string& path, bool keep);
    // Feeds the open file's content, from its start, into a callback.
    template <typename F> void readBack(F&& consume);
    // Closes; throws when the file could not be written completely.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

// Feeds a file's content into a callback in 8192-byte chunks; throws when
// the file cannot be opened (a link is not opened) or read.
template <typename F> void readFileChunks(const std::string& path, F&& consume);
void readFileChunksImpl(const std::string& path, void (*consume)(void*, const char*, size_t), void* ctx);

// The same from an open descriptor, from offset 0, leaving it open.
void readChunksAt(int fd, const std::string& path, void (*consume)(void*, const char*, size_t), void* ctx);

template <typename F> void readFileChunks(const std::string& path, F&& consume)
{
    readFileChunksImpl(
        path, [](void* ctx, const char* data, size_t n) { (*static_cast<F*>(ctx))(data, n); }, &consume);
}

template <typename F> void FileWriteBuf::readBack(F&& consume)
{
    readChunksAt(
        fd_, path_, [](void* ctx, const char* data, size_t n) { (*static_cast<F*>(ctx))(data, n); },
        &consume);
}

// An output stream buffer that feeds a digest engine on a helper thread, so
// that hashing a download overlaps receiving and writing it. Bytes are
// handed over in blocks of 256 KB, with at most four blocks in flight; a
// file smaller than one block is hashed on the caller's thread and starts
// no thread. The engine belongs to the helper from the first write until
// flush (pubsync) returns. Blocks are reused across pipes, so that a pipe
// per file costs no fresh memory.
class DigestPipe : public std::streambuf {
public:
    explicit DigestPipe(Poco::DigestEngine& engine);
    ~DigestPipe() override;
    DigestPipe(const DigestPipe&) = delete;
    DigestPipe& operator=(const DigestPipe&) = delete;

    static constexpr size_t kBlockSize = 256 * 1024;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    static constexpr size_t kBlocks = 4;
    struct Filled {
        std::unique_ptr<char[]> data;
        size_t used;
    };
    void handOver(); // passes the current block to the helper
    void run();

    Poco::DigestEngine& engine_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<char[]>> free_;
    std::deque<Filled> queue_; // oldest first
    std::unique_ptr<char[]> current_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread helper_;
};

// Inflates one gzip member that occupies exactly `compressedSize` bytes of
// a stream, reading no byte beyond it.
class GzipMember {
public:
    GzipMember();
    ~GzipMember();
    GzipMember(const GzipMember&) = delete;
    GzipMember& operator=(const GzipMember&) = delete;

    void reset(int64_t compressedSize);
    // Up to `capacity` inflated bytes; 0 when the member is complete or the
    // input ended. Corrupt data throws.
    size_t read(std::istream& in, char* out, size_t capacity);
    // Skips whatever is left of the member's bytes in the input.
    void finish(std::istream& in);

private:
    z_stream zs_;
    bool ended_ = false;
    int64_t remainingIn_ = 0;
    char input_[8192];
};

} // namespace detail
} // namespace syncdir
