/*
 * Gives the engine its file access: a name is joined to one of two base folders and read or
 * written on disk, or in a map of held files while a memory folder is set. Open checks the name,
 * tries the full path and, for reads from the data folder, falls back to a hashed name under raw/.
 * A file loaded whole is read and searched in its buffer; writes go through a stdio stream, which
 * for the memory folder is stored back by Close. The folders are global state shared by the File
 * objects, so they have to be set before a File is constructed.
 */
#include <rhx/rhx_io.h>

#include <rhx/rhx_os.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>

namespace RHX {

namespace {

std::string g_dataPath;
std::string g_rwDataPath;
MemoryFolder* g_memory = nullptr;

// Whether a held path lies below folder (a path without its last "/").
bool heldFolder(const std::string& folder)
{
    const std::string below = folder + "/";
    // The keys are sorted, so the first one not less than "a/" is a path below "a" if there is
    // one.
    const auto next = g_memory->lower_bound(below);
    return next != g_memory->end() && next->first.compare(0, below.size(), below) == 0;
}

// path as the disk resolves it in the memory folder: empty and "." parts
// dropped, ".." taking off the part before it when that is a folder (always
// when making: a write makes its folders); empty when no file can be there
// (a ".." after a held file or a missing folder, a path that ends in a
// folder).
std::string memoryPath(const std::string& path, bool making)
{
    const bool absolute = !path.empty() && path[0] == '/';
    std::string resolved = absolute ? "/" : "";
    std::size_t relativeUps = 0; // leading ".." parts of a relative path
    std::string last;
    // The loop also takes the empty part behind a final slash: "a/b/" ends with an empty last part
    // and is refused after the loop.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        last = path.substr(start, end - start);
        start = end + 1;
        if (last.empty() || last == ".")
            continue;
        // Length of the front that ".." cannot take off: "/" of an absolute path, or three
        // characters for each leading "../".
        const std::size_t root = absolute ? 1 : relativeUps * 3;
        if (last == "..") {
            if (resolved.size() <= root) {
                if (!absolute) {
                    resolved += "../";
                    ++relativeUps;
                }
                continue;
            }
            const std::string folder = resolved.substr(0, resolved.size() - 1);
            if (g_memory->count(folder) > 0 || (!making && !heldFolder(folder)))
                return std::string();
            // Takes off the last folder: "a/b/" becomes "a/". For "a/" rfind finds nothing, and
            // npos + 1 is 0, so the whole text goes.
            resolved.erase(resolved.rfind('/', resolved.size() - 2) + 1);
            continue;
        }
        resolved += last + "/";
    }
    if (last.empty() || last == "." || last == ".." || resolved.empty())
        return std::string();
    resolved.pop_back();
    return resolved;
}

// Returns a pointer into the map, so it is valid only while the entry stays. An unresolvable path
// becomes the empty key, under which the writers here store nothing.
const std::string* held(const std::string& path)
{
    const auto found = g_memory->find(memoryPath(path, false));
    return found == g_memory->end() ? nullptr : &found->second;
}

// The final "/" lets names be appended directly; an empty path stays empty, which the File
// constructor takes as not set.
void storeFolder(std::string& target, const std::string& path)
{
    target = path;
    if (!target.empty() && target.back() != '/')
        target += '/';
}

const std::int64_t kMaxLength = 0x7fffffff; // lengths are 32-bit

} // namespace

bool IsValidUtf8(const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = 0;
        std::uint32_t value = 0;
        std::uint32_t minimum = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            value = c & 0x1f;
            minimum = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            value = c & 0x0f;
            minimum = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            value = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes: a three-byte character with two bytes left gives 2
        // <= 2 and is refused before p[2] is read.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3f);
        }
        // Refuses overlong forms, surrogates and values past the end of Unicode. The bytes c0 80
        // decode to 0, below the minimum 0x80, and fail here.
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

// The one-at-a-time hash. Its result names the files in raw/, so with any change to it the
// existing files there would no longer be found.
std::uint32_t HashFileName(const std::string& name)
{
    std::uint32_t h = 0;
    for (char c : name) {
        // Bytes are sign-extended whatever the platform's char is: 0xe9 adds 0xffffffe9, so a
        // non-ASCII name hashes alike everywhere.
        h += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Only builds the path; nothing is opened yet. Selector 0 takes the data folder and 1 the
// read-write folder; another selector or an unset folder throws.
File::File(const std::string& name, int mode, int selector) : m_name(name), m_selector(selector), m_mode(mode)
{
    const std::string* folder = selector == 0 ? &g_dataPath : selector == 1 ? &g_rwDataPath : nullptr;
    if (!folder || folder->empty()) {
        m_error = -3;
        throw FileNotValidWorkingDirectoryException(folder ? *folder : std::string());
    }
    m_fullPath = *folder + name;
}

// Closing here also stores what was written to a memory-folder file that is still open.
File::~File()
{
    Close();
}

void File::SetDataPath(const std::string& path)
{
    storeFolder(g_dataPath, path);
}

void File::SetRWDataPath(const std::string& path)
{
    storeFolder(g_rwDataPath, path);
}

const std::string& File::GetDataPath()
{
    return g_dataPath;
}

const std::string& File::GetRWDataPath()
{
    return g_rwDataPath;
}

// The pointer holds only until the folder is next set.
const char* File::GetDataPathC()
{
    return g_dataPath.c_str();
}

const char* File::GetRWDataPathC()
{
    return g_rwDataPath.c_str();
}

// Only the pointer is kept, so the caller has to keep the map alive while it is set; null goes
// back to the disk.
void File::SetMemoryFolder(MemoryFolder* folder)
{
    g_memory = folder;
}

MemoryFolder* File::GetMemoryFolder()
{
    return g_memory;
}

void File::MakeRawPath()
{
    char hash[16];
    std::snprintf(hash, sizeof(hash), "%x", HashFileName(m_name));
    m_rawName = std::string("z") + hash;
    // Lies under the data folder for either selector, though Open falls back to it only for
    // selector 0.
    m_rawPath = g_dataPath + "raw/" + m_rawName;
}

// Counts the folders entered, with ".." taking one off; empty parts and "." change nothing.
// "a/../b" runs 1, 0, 1 and passes.
void File::CheckNameStaysInside() const
{
    // Scene names build cache names: "a/../../b" must not leave the folder.
    int depth = 0;
    std::size_t start = 0;
    while (start <= m_name.size()) {
        std::size_t end = m_name.find('/', start);
        if (end == std::string::npos)
            end = m_name.size();
        const std::size_t length = end - start;
        if (length == 2 && m_name.compare(start, 2, "..") == 0) {
            // Tested at each step, since "../x" would end at 0 although it has left the folder.
            if (--depth < 0)
                throw FileNotExistsException(m_fullPath);
        } else if (length != 0 && !(length == 1 && m_name[start] == '.')) {
            ++depth;
        }
        start = end + 1;
    }
}

// Returns null when the file cannot be opened, so that the caller can try another path; an empty
// path or one that is not UTF-8 throws instead.
FILE* File::OpenPath(const std::string& path, const char* mode)
{
    if (path.empty() || !IsValidUtf8(path))
        throw FileNotExistsException(path);
    FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        return nullptr;
    struct stat info;
    // fopen can succeed on a folder in read mode. Asking the open handle examines the very file
    // that will be read.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

void File::CreateParentDirectory()
{
    const std::size_t last = m_fullPath.rfind('/');
    if (last == std::string::npos || last == 0)
        return;
    struct stat info;
    if (stat(m_fullPath.substr(0, last + 1).c_str(), &info) == 0)
        return;
    // For "a/b/c.txt" this tries "a/" and then "a/b/". A failing mkdir is passed over, since the
    // part may exist already; if the folder is really missing, the open that follows fails.
    for (std::size_t at = m_fullPath.find('/'); at != std::string::npos && at <= last;
         at = m_fullPath.find('/', at + 1)) {
        if (at == 0)
            continue;
        if (mkdir(m_fullPath.substr(0, at + 1).c_str(), 0777) == 0)
            EngineLog("Directory created.");
    }
}

// Reading copies the held bytes into a buffer of the file's own, so later changes in the memory
// folder do not reach it. Writing and appending go to a memory stream instead.
void File::OpenInMemory()
{
    if (!IsValidUtf8(m_fullPath))
        throw FileNotExistsException(m_fullPath);
    if (m_mode == 0) {
        const std::string* bytes = held(m_fullPath);
        if (!bytes && m_selector == 0)
            bytes = held(m_rawPath);
        if (!bytes) {
            m_error = -1;
            throw FileNotExistsException(m_fullPath);
        }
        if (std::int64_t(bytes->size()) > kMaxLength)
            throw IOException("The file is 2 GiB or larger=" + m_fullPath);
        // The extra byte holds a null, so the content can also be used as a C string.
        m_buffer = new (std::nothrow) char[bytes->size() + 1];
        if (!m_buffer) {
            m_error = -2;
            throw FileNotEnoughtMemory();
        }
        std::memcpy(m_buffer, bytes->data(), bytes->size());
        m_buffer[bytes->size()] = '\0';
        m_length = static_cast<std::int32_t>(bytes->size());
        m_readPointer = m_buffer;
        m_inMemory = true;
        return;
    }
    // Opening truncates ("wb") or keeps ("ab") the held bytes at once, as
    // on disk; Close stores what was written.
    m_memoryPath = memoryPath(m_fullPath, true);
    if (m_memoryPath.empty()) {
        m_error = -1;
        throw FileNotExistsException(m_fullPath);
    }
    std::string& bytes = (*g_memory)[m_memoryPath];
    if (m_mode == 1)
        bytes.clear();
    m_file_pointer = open_memstream(&m_streamBytes, &m_streamSize);
    // The bytes kept for appending go into the stream first, so that new data follows them.
    if (!m_file_pointer || std::fwrite(bytes.data(), 1, bytes.size(), m_file_pointer) != bytes.size()) {
        // m_memory is still null here, so Close frees the stream without storing it over the held
        // bytes.
        Close();
        m_error = -1;
        throw FileNotExistsException(m_fullPath);
    }
    // Kept for Close, so the bytes go to the folder the file was opened in even if the global has
    // changed since. That folder has to outlive the open file.
    m_memory = g_memory;
    m_length = static_cast<std::int32_t>(bytes.size());
}

void File::Open()
{
    m_error = 0;
    MakeRawPath();
    const char* modeText = m_mode == 0 ? "rb" : m_mode == 1 ? "wb" : "ab";
    // Comes before any folder is made or file opened, so a refused name leaves nothing behind.
    CheckNameStaysInside();
    if (g_memory) {
        if (!m_buffer) {
            // Stores what an earlier Open for writing left in its stream. A file that already has
            // a buffer is not opened again.
            Close();
            OpenInMemory();
        }
        return;
    }
    if (m_mode == 1 || m_mode == 2)
        CreateParentDirectory();
    if (!m_buffer) {
        if (m_file_pointer) {
            std::fclose(m_file_pointer);
            m_file_pointer = nullptr;
        }
        m_file_pointer = OpenPath(m_fullPath, modeText);
        if (!m_file_pointer && m_selector == 0 && m_mode == 0)
            m_file_pointer = OpenPath(m_rawPath, modeText);
        if (!m_file_pointer) {
            m_error = -1;
            throw FileNotExistsException(m_fullPath);
        }
        // Makes Length measure the newly opened file.
        m_length = -1;
    }
    // Measuring at once lets a file of 2 GiB or more fail here instead of at the first read.
    Length();
}

// Measured once after Open and then kept, so later writes do not change it.
std::int32_t File::Length()
{
    if (m_file_pointer && m_length == -1) {
        struct stat info;
        if (fstat(fileno(m_file_pointer), &info) != 0)
            throw IOException("The file cannot be measured=" + m_fullPath);
        if (info.st_size > kMaxLength)
            throw IOException("The file is 2 GiB or larger=" + m_fullPath);
        m_length = static_cast<std::int32_t>(info.st_size);
    }
    return m_length;
}

// The caller owns the returned array. m_length must have been measured and the stream must stand
// at the start. An empty file gives a buffer holding just the null.
char* File::ReadWhole()
{
    char* buffer = new (std::nothrow) char[static_cast<std::size_t>(m_length) + 1];
    if (!buffer) {
        m_error = -2;
        throw FileNotEnoughtMemory();
    }
    std::size_t done = 0;
    const std::size_t wanted = static_cast<std::size_t>(m_length);
    while (done < wanted) {
        const std::size_t got = std::fread(buffer + done, 1, wanted - done, m_file_pointer);
        if (got == 0)
            break;
        done += got;
    }
    if (done != wanted) {
        delete[] buffer;
        throw IOException("The file could not be read whole=" + m_fullPath);
    }
    buffer[wanted] = '\0';
    return buffer;
}

// Loads the content on first use; the buffer stays the file's own and ends with Close. m_inMemory
// remains false, so Read goes on using the stream, which then stands at the end. Running out of
// memory throws.
const char* File::GetBuffer()
{
    if (m_buffer)
        return m_buffer;
    if (!m_file_pointer || Length() < 0)
        return nullptr;
    try {
        m_buffer = ReadWhole();
    } catch (const FileNotEnoughtMemory&) {
        throw;
    } catch (const IOException&) {
        return nullptr; // a short read
    }
    return m_buffer;
}

void AssetFile::LoadToMemory()
{
    // In the memory folder OpenInMemory has already filled the buffer and there is no stream.
    if (!m_file_pointer)
        return;
    m_error = 0;
    delete[] m_buffer;
    // Cleared first, because ReadWhole may throw and Close would then delete the old buffer a
    // second time.
    m_buffer = nullptr;
    m_buffer = ReadWhole();
    m_readPointer = m_buffer;
    m_inMemory = true;
    std::fclose(m_file_pointer);
    m_file_pointer = nullptr;
}

std::size_t File::Read(void* destination, std::size_t size, std::size_t count)
{
    // Also keeps the division by size below from dividing by zero.
    if (size == 0 || count == 0)
        return 0;
    if (!m_inMemory)
        return m_file_pointer ? std::fread(destination, size, count, m_file_pointer) : 0;
    const std::size_t position = static_cast<std::size_t>(m_readPointer - m_buffer);
    const std::size_t length = static_cast<std::size_t>(m_length);
    if (position >= length)
        return 0;
    const std::size_t left = length - position;
    // Dividing instead of multiplying keeps a large size times count from overflowing.
    if (count <= left / size) {
        std::memcpy(destination, m_readPointer, size * count);
        m_readPointer += size * count;
        return count;
    }
    // Like fread, this copies a cut-off last item but does not count it: with 10 bytes left, five
    // items of 4 copy 10 bytes and return 2.
    std::memcpy(destination, m_readPointer, left);
    m_readPointer += left;
    return left / size;
}

int File::Getc()
{
    if (!m_inMemory)
        return m_file_pointer ? std::fgetc(m_file_pointer) : -1;
    const std::int64_t position = m_readPointer - m_buffer;
    if (position + 1 > m_length)
        return -1;
    // Going through unsigned char returns the byte 0xff as 255, distinct from the end mark -1.
    return static_cast<unsigned char>(*m_readPointer++);
}

char* File::Gets(char* buffer, int size)
{
    if (size <= 0 || !buffer)
        return nullptr;
    if (!m_inMemory)
        return m_file_pointer ? std::fgets(buffer, size, m_file_pointer) : nullptr;
    int stored = 0;
    while (stored < size - 1) {
        const int c = Getc();
        if (c < 0) {
            // Null only when nothing was read, so a last line without a newline is still returned.
            if (stored == 0)
                return nullptr;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[stored] = '\0';
    return buffer;
}

std::size_t File::Write(const void* data, std::size_t size, std::size_t count)
{
    if (!m_file_pointer)
        return 0;
    return std::fwrite(data, size, count, m_file_pointer);
}

int File::Printf(const char* format, ...)
{
    if (!m_file_pointer)
        return -1;
    va_list args;
    va_start(args, format);
    va_list measure;
    // A va_list can be walked only once, so the measuring pass gets a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        // vsnprintf also writes a null, which needs one more byte and is cut off again afterwards.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    // The finished text is passed as an argument, so percent signs in it are not taken as formats.
    return std::fprintf(m_file_pointer, "%s", text.c_str());
}

int File::Seek(std::int32_t offset, int origin)
{
    if (origin < 0 || origin > 2)
        return -1;
    if (!m_inMemory) {
        if (!m_file_pointer)
            return -1;
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        return std::fseek(m_file_pointer, offset, whence[origin]) == 0 ? 0 : -1;
    }
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? (m_readPointer - m_buffer) : m_length;
    const std::int64_t target = base + offset;
    // In memory the target has to be an existing byte: with length 10, offset 9 from the start
    // works, while 10 returns -1 and leaves the position alone.
    if (target < 0 || target >= m_length)
        return -1;
    m_readPointer = m_buffer + target;
    return 0;
}

std::int32_t File::Tell()
{
    if (m_inMemory)
        return static_cast<std::int32_t>(m_readPointer - m_buffer);
    return m_file_pointer ? static_cast<std::int32_t>(std::ftell(m_file_pointer)) : -1;
}

// In memory this is true as soon as the position reaches the length; a stream reports it only
// after a read has hit the end.
bool File::Eof()
{
    if (m_inMemory)
        return m_readPointer - m_buffer >= m_length;
    return m_file_pointer ? std::feof(m_file_pointer) != 0 : true;
}

void File::Close()
{
    delete[] m_buffer;
    m_buffer = nullptr;
    m_readPointer = nullptr;
    m_inMemory = false;
    if (m_file_pointer) {
        // Has to come before the store below: the memory stream's pointer and size are only up to
        // date after a flush or close.
        std::fclose(m_file_pointer);
        m_file_pointer = nullptr;
    }
    if (m_memory) {
        (*m_memory)[m_memoryPath].assign(m_streamBytes ? m_streamBytes : "", m_streamSize);
        m_memory = nullptr;
    }
    // The memory stream's bytes belong to the caller of open_memstream; for a disk file the
    // pointer is null and free does nothing.
    std::free(m_streamBytes);
    m_streamBytes = nullptr;
    m_streamSize = 0;
}

int File::Delete()
{
    // Closing first matters in memory, where Close stores the stream and would bring an erased
    // entry back.
    Close();
    if (g_memory) {
        g_memory->erase(memoryPath(m_fullPath, false));
        // The result tells about the raw file only; the full path has been erased above either
        // way.
        return g_memory->erase(memoryPath(m_rawPath, false)) == 1 ? 0 : -1;
    }
    std::remove(m_fullPath.c_str());
    return std::remove(m_rawPath.c_str());
}

// Simply the last three characters: "a.png" gives "png", "a.jpeg" gives "peg".
std::string File::GetExtension() const
{
    return m_fullPath.size() < 3 ? m_fullPath : m_fullPath.substr(m_fullPath.size() - 3);
}

std::int32_t File::DataLength(const std::string& name)
{
    File file(name, 0, 0);
    file.Open();
    return file.Length();
}

// Looks in the same two places as Open does for a data file. A name that leaves the folder or is
// not UTF-8 throws instead of giving false.
bool File::Exists(const std::string& name)
{
    File probe(name, 0, 0);
    probe.MakeRawPath();
    probe.CheckNameStaysInside();
    if (g_memory) {
        if (!IsValidUtf8(probe.m_fullPath))
            throw FileNotExistsException(probe.m_fullPath);
        return held(probe.m_fullPath) || held(probe.m_rawPath);
    }
    FILE* file = OpenPath(probe.m_fullPath, "rb");
    if (!file)
        file = OpenPath(probe.m_rawPath, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// Takes the path as it stands, without base folder or raw/ fallback. Failure is reported by false
// and empty bytes.
bool File::ReadPath(const std::string& path, std::string& bytes)
{
    bytes.clear();
    if (path.empty() || !IsValidUtf8(path))
        return false;
    if (g_memory) {
        const std::string* found = held(path);
        if (!found || std::int64_t(found->size()) > kMaxLength)
            return false;
        bytes = *found;
        return true;
    }
    FILE* file = OpenPath(path, "rb");
    if (!file)
        return false;
    struct stat info;
    bool ok = fstat(fileno(file), &info) == 0 && info.st_size <= kMaxLength;
    if (ok) {
        bytes.resize(std::size_t(info.st_size));
        ok = std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!ok)
        bytes.clear();
    return ok;
}

// On disk the parent folder must exist already; in memory the key alone implies its folders.
bool File::WritePath(const std::string& path, const std::string& bytes)
{
    if (path.empty() || !IsValidUtf8(path))
        return false;
    if (g_memory) {
        const std::string key = memoryPath(path, true);
        if (key.empty())
            return false;
        (*g_memory)[key] = bytes;
        return true;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may fail only when flushed, for instance on a full disk. The call stands
    // before "&& ok" so that it runs even after a failed write; the same holds for fclose.
    ok = std::fflush(file) == 0 && ok;
    return std::fclose(file) == 0 && ok;
}

AssetFile::AssetFile(const std::string& name) : File(name, 0, 0)
{
    // Should Open or LoadToMemory throw, the finished File base is still destroyed and closes the
    // stream.
    Open();
    if (m_error == 0)
        LoadToMemory();
}

AssetFile::AssetFile(const std::string& name, int mode, int selector) : File(name, mode, selector)
{
    Open();
    // A file opened for writing keeps its stream, which Write needs.
    if (mode == 0)
        LoadToMemory();
}

// Buffer and stream have one owner; a copied pointer would be released twice, so copying ends the
// program.
AssetFile::AssetFile(const AssetFile&) : File()
{
    std::abort();
}

AssetFile& AssetFile::operator=(const AssetFile&)
{
    std::abort();
}

// Appends bare names, without their folder, to what the list already holds; flag 1 takes files and
// 2 folders. It searches the disk even while a memory folder is set, and returns 1 also when the
// folder cannot be opened.
int FindFiles(std::vector<std::string>& list, int flags, const char* first, const char* second)
{
    std::string pattern = first ? first : "";
    if (second)
        pattern += second;
    const std::size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    const std::string glob = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 1;
    while (dirent* entry = readdir(dir)) {
        if (fnmatch(glob.c_str(), entry->d_name, 0) != 0)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not give the type, and a link has to be followed to learn what it
        // points to. A link to nothing counts as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            isFolder = stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if ((isFolder && (flags & 2)) || (!isFolder && (flags & 1)))
            list.push_back(entry->d_name);
    }
    closedir(dir);
    return 1;
}

// Makes one level only, and returns -1 also when the folder exists already.
int MakeDirectory(const char* path)
{
    return path && mkdir(path, 0777) == 0 ? 0 : -1;
}

} // namespace RHX
