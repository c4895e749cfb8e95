/*
 * Checks and creates folders without passing through links, writes downloads to a side file, and
 * feeds bytes to a digest or out of a gzip member. The folder and file helpers that change or read
 * something throw with the path and the system's text, while the queries answer with -1 or false.
 * DigestPipe shares blocks with its helper thread under one mutex and one condition variable, and
 * spare blocks return to a pool common to the pipes.
 */
#include "fileutil.h"

#include <Poco/File.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace syncdir {
namespace detail {

namespace {

std::string errorText(int error)
{
    return std::strerror(error);
}

// A time as UTC "YYYY-MM-DDTHH:MM:SSZ", or empty when it has no such form.
std::string utcText(time_t time)
{
    struct tm utc;
    if (!::gmtime_r(&time, &utc))
        return std::string();
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// Local files are read in chunks of this size.
const size_t kChunkBytes = 8192;

} // namespace

int64_t regularFileSize(const std::string& path, std::string* modifiedUtc)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (modifiedUtc)
        *modifiedUtc = utcText(st.st_mtime);
    return static_cast<int64_t>(st.st_size);
}

bool isSymlink(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t freeBytes(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Climbs to the parent while the path is missing: for /data/new/sub with only /data present,
    // it tries /data/new/sub, /data/new and then /data. An error other than ENOENT ends the search
    // with -1.
    struct statvfs fs;
    while (::statvfs(path.c_str(), &fs) != 0) {
        if (errno != ENOENT || path.size() <= 1)
            return -1;
        const std::string::size_type slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }
    // The product may exceed 64 bits, so it is formed in 128 bits and capped at INT64_MAX.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

// Path depth counts directories only, so folder must be parsed as a directory. With /sync/ and
// /sync/a/b/f.txt the depths are 1 and 3, and the components at 1 and 2 give a and b.
std::vector<std::string> innerFolders(const Poco::Path& folder, const Poco::Path& file)
{
    std::vector<std::string> dirs;
    for (int i = folder.depth(); i < file.depth(); ++i)
        dirs.push_back(file[i]);
    return dirs;
}

// Tests each prefix in turn: for /sync with a and b, /sync/a and then /sync/a/b. The root itself
// is not tested, and a component that does not exist counts as no link.
bool linkOnTheWay(const std::string& root, const std::vector<std::string>& components)
{
    std::string path = root;
    if (path.empty() || path.back() != '/')
        path += '/';
    for (const std::string& component : components) {
        path += component;
        if (isSymlink(path))
            return true;
        path += '/';
    }
    return false;
}

void createFolders(const std::string& root, const std::vector<std::string>& components)
{
    Poco::File(root).createDirectories();
    std::string path = root;
    if (path.empty() || path.back() != '/')
        path += '/';
    for (const std::string& component : components) {
        path += component;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                throw std::runtime_error("cannot create folder: " + path + ": " + errorText(errno));
            // EEXIST is accepted because another process may make the folder between lstat and
            // mkdir; the second lstat then finds out what has the name.
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot create folder: " + path + ": " + errorText(errno));
            if (::lstat(path.c_str(), &st) != 0)
                throw std::runtime_error("cannot create folder: " + path + ": " + errorText(errno));
        }
        if (S_ISLNK(st.st_mode))
            throw std::runtime_error("symbolic link in the synchronised folder: " + path);
        if (!S_ISDIR(st.st_mode))
            throw std::runtime_error("cannot create folder: " + path + ": a file of that name exists");
        path += '/';
    }
}

void removeFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot delete file: " + path + ": " + errorText(errno));
}

void renameFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot rename file: " + from + " to " + to + ": " + errorText(errno));
}

// Closes without reporting an error, since a destructor must not throw; call close() first to
// learn of a failed write.
FileWriteBuf::~FileWriteBuf()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t FileWriteBuf::openSide(const std::string& path, bool keep)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_ = path;
    error_.clear();
    // A kept file is opened for reading too, because readBack goes through this same descriptor.
    if (keep) {
        // Non-blocking, so that a pipe at that name cannot stall the open.
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            return -1;
        struct stat st;
        // The checks look at the open descriptor, not at the name, so they hold for the very file
        // that gets written. Clearing the status flags restores blocking mode, and the seek makes
        // new data continue at the end.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            st.st_uid == ::geteuid() && ::fcntl(fd, F_SETFL, 0) == 0 && ::lseek(fd, 0, SEEK_END) >= 0) {
            fd_ = fd;
            return static_cast<int64_t>(st.st_size);
        }
        if (fd >= 0)
            ::close(fd);
    }
    // The new file is ours alone; whatever has the name goes first (a link
    // goes, not what it leads to).
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd_ = ::open(path.c_str(), flags, 0644);
    // O_EXCL makes the open fail rather than reuse an existing name. After the removal it is tried
    // just once more.
    if (fd_ < 0 && errno == EEXIST) {
        removeFile(path);
        fd_ = ::open(path.c_str(), flags, 0644);
    }
    if (fd_ < 0)
        throw std::runtime_error("cannot open file for writing: " + path + ": " + errorText(errno));
    return 0;
}

void FileWriteBuf::close()
{
    if (fd_ < 0)
        return;
    int rc = ::close(fd_);
    // Cleared even when close failed, so that the descriptor is not closed twice. An earlier write
    // error takes precedence over the one from close.
    fd_ = -1;
    if (rc != 0 && error_.empty())
        error_ = errorText(errno);
    if (!error_.empty())
        throw std::runtime_error("cannot write file: " + path_ + ": " + error_);
}

// One write may take only part of the data, so the loop goes on from where it stopped. On a write
// error the count comes back short, which an ostream turns into its bad state, and close() later
// throws the kept reason.
std::streamsize FileWriteBuf::xsputn(const char* s, std::streamsize n)
{
    if (fd_ < 0) {
        error_ = "file not open";
        return 0;
    }
    std::streamsize done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, s + done, static_cast<size_t>(n - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error_ = errorText(errno);
            break;
        }
        if (w == 0) {
            error_ = "nothing written";
            break;
        }
        done += w;
    }
    return done;
}

FileWriteBuf::int_type FileWriteBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

// pread leaves the file position alone, so a resumed side file can be read back and then still be
// appended to at its end.
void readChunksAt(int fd, const std::string& path, void (*consume)(void*, const char*, size_t), void* ctx)
{
    char buffer[kChunkBytes];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("cannot read file: " + path + ": " + errorText(errno));
        }
        if (n == 0)
            break;
        offset += n;
        consume(ctx, buffer, static_cast<size_t>(n));
    }
}

void readFileChunksImpl(const std::string& path, void (*consume)(void*, const char*, size_t), void* ctx)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read file: " + path + ": " + errorText(errno));
    try {
        readChunksAt(fd, path, consume, ctx);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

namespace {

// Blocks of DigestPipe::kBlockSize kept for the next pipes.
std::mutex blockPoolMutex;
std::vector<std::unique_ptr<char[]>> blockPool;
const size_t kPooledBlocks = 16;

std::unique_ptr<char[]> takeBlock()
{
    {
        std::lock_guard<std::mutex> lock(blockPoolMutex);
        if (!blockPool.empty()) {
            std::unique_ptr<char[]> block = std::move(blockPool.back());
            blockPool.pop_back();
            return block;
        }
    }
    return std::unique_ptr<char[]>(new char[DigestPipe::kBlockSize]);
}

void giveBlock(std::unique_ptr<char[]> block)
{
    std::lock_guard<std::mutex> lock(blockPoolMutex);
    if (block && blockPool.size() < kPooledBlocks)
        blockPool.push_back(std::move(block));
}

} // namespace

DigestPipe::DigestPipe(Poco::DigestEngine& engine) : engine_(engine), current_(takeBlock())
{
    setp(current_.get(), current_.get() + kBlockSize);
}

// The helper leaves its loop only with an empty queue, so queued blocks are still hashed before
// join returns, and the engine must outlive the pipe. Bytes left in the current block are not
// hashed; flush first to have them counted.
DigestPipe::~DigestPipe()
{
    if (helper_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        helper_.join();
    }
    giveBlock(std::move(current_));
    for (std::unique_ptr<char[]>& block : free_)
        giveBlock(std::move(block));
}

void DigestPipe::handOver()
{
    const size_t used = static_cast<size_t>(pptr() - pbase());
    if (used == 0)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!helper_.joinable()) {
        // Three more blocks join the current one to make the four in circulation.
        for (size_t i = 1; i < kBlocks; ++i)
            free_.push_back(takeBlock());
        helper_ = std::thread(&DigestPipe::run, this);
    }
    // With the other blocks queued or being hashed, the writer waits here, which bounds the memory
    // when hashing is slower than receiving.
    changed_.wait(lock, [this] { return !free_.empty(); });
    queue_.push_back(Filled{std::move(current_), used});
    current_ = std::move(free_.back());
    free_.pop_back();
    lock.unlock();
    changed_.notify_all();
    setp(current_.get(), current_.get() + kBlockSize);
}

void DigestPipe::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        Filled block = std::move(queue_.front());
        queue_.pop_front();
        // Once the block has left the queue, only this flag shows that it is still being hashed.
        // The lock is dropped for the hashing itself, so that the writer can queue blocks
        // meanwhile.
        busy_ = true;
        lock.unlock();
        engine_.update(block.data.get(), block.used);
        lock.lock();
        busy_ = false;
        free_.push_back(std::move(block.data));
        changed_.notify_all();
    }
}

DigestPipe::int_type DigestPipe::overflow(int_type c)
{
    handOver();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize DigestPipe::xsputn(const char* s, std::streamsize n)
{
    std::streamsize done = 0;
    while (done < n) {
        // A block that is exactly full stays current until another byte comes. 600000 bytes thus
        // hand over two blocks of 262144, and the last 75712 wait for sync.
        if (pptr() == epptr())
            handOver();
        std::streamsize room = epptr() - pptr();
        std::streamsize take = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<size_t>(take));
        pbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

int DigestPipe::sync()
{
    if (!helper_.joinable()) {
        // Everything fits in one block: no thread is needed.
        engine_.update(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(current_.get(), current_.get() + kBlockSize);
        return 0;
    }
    handOver();
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue alone is not enough: the helper may still be hashing the block it took. The
    // helper stays ready for more writes afterwards.
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return 0;
}

GzipMember::GzipMember()
{
    std::memset(&zs_, 0, sizeof zs_);
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("cannot start the gzip inflater");
}

GzipMember::~GzipMember()
{
    inflateEnd(&zs_);
}

// Needed before the first read, as a fresh object has no input left to take. The inflater's state
// is reused from member to member.
void GzipMember::reset(int64_t compressedSize)
{
    inflateReset(&zs_);
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    ended_ = false;
    remainingIn_ = compressedSize;
}

size_t GzipMember::read(std::istream& in, char* out, size_t capacity)
{
    if (ended_ || capacity == 0)
        return 0;
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = static_cast<uInt>(capacity);
    // Runs until at least one byte has come out, since the gzip header or a short piece of input
    // may yield none and a return of 0 means the end. Unused input stays in the buffer for the
    // next call.
    while (zs_.avail_out == capacity) {
        if (zs_.avail_in == 0) {
            if (remainingIn_ <= 0) {
                ended_ = true;
                break;
            }
            std::streamsize want = static_cast<std::streamsize>(
                std::min<int64_t>(remainingIn_, static_cast<int64_t>(sizeof input_)));
            in.read(input_, want);
            std::streamsize got = in.gcount();
            if (got <= 0) {
                ended_ = true;
                break;
            }
            remainingIn_ -= got;
            zs_.next_in = reinterpret_cast<Bytef*>(input_);
            zs_.avail_in = static_cast<uInt>(got);
        }
        int rc = inflate(&zs_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        // No progress was possible without more input, which is no data error; the next round
        // refills the buffer.
        if (rc == Z_BUF_ERROR && zs_.avail_in == 0)
            continue;
        if (rc != Z_OK)
            throw std::runtime_error(std::string("gzip data error: ") +
                                     (zs_.msg ? zs_.msg : "corrupt member"));
    }
    return capacity - zs_.avail_out;
}

// Input already buffered is dropped and the rest is read and discarded, so that the stream stands
// at the first byte after the member. Further reads give 0 until the next reset.
void GzipMember::finish(std::istream& in)
{
    zs_.avail_in = 0;
    while (remainingIn_ > 0) {
        std::streamsize want = static_cast<std::streamsize>(
            std::min<int64_t>(remainingIn_, static_cast<int64_t>(sizeof input_)));
        in.read(input_, want);
        std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        remainingIn_ -= got;
    }
    ended_ = true;
}

} // namespace detail
} // namespace syncdir
