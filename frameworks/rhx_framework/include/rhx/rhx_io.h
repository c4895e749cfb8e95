#pragma once
// Engine file access. Callers name files relative to one of two module-wide
// folders: the data folder (selector 0, read-only assets) and the read-write
// folder (selector 1). A data file that is missing under its name is looked
// up once more in the flat fallback folder "raw/" of the data folder, as
// "z" + the hexadecimal one-at-a-time hash of the name (HashFileName).
//
// RHX::AssetFile(name) opens a data file and reads it whole into a
// NUL-terminated buffer; every later read is a memory copy. Failures are
// exceptions derived from RHX::IOException; what() names the file.
//
// Names are UTF-8 with "/" separators and are opened as given (Linux names
// are case-sensitive). Only regular files open: a folder, a name that is not
// valid UTF-8 and a name whose ".." parts climb above its folder are all
// "The file does not exist=". Lengths and positions are 32-bit: a file of
// 2 GiB or more is refused, and so is one that reads short while loading.
//
// A memory folder (File::SetMemoryFolder) stands in for the disk: while one
// is set, files open from it and Exists looks only in it, by their path
// (folder + name) resolved as the disk resolves it: empty and "." parts
// dropped, a ".." part taking off the folder before it (a folder exists
// there when a held path lies below it; a write makes its folders, as on
// disk), and a path that ends in "/" naming a folder, never a file. Held
// paths are kept in that form. A read takes the held bytes (a missing data
// file falls back to its raw name as on disk); a write or an append stores
// its bytes there when the file closes; Delete removes both names. Nothing
// reaches the disk (FindFiles still lists the disk). The readers' fuzz
// targets use it to hand each input's files over in memory.
//
// The two folders and the memory folder are engine globals, one copy per
// module, set before any file opens through a scope that gives them back
// (RHX::GlobalsScope, rhx_globals.h). No locks: a file object belongs to one
// thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace RHX {

class IOException : public std::exception {
public:
    explicit IOException(std::string message) : m_message(std::move(message)) {}
    ~IOException() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class FileNotExistsException : public IOException {
public:
    explicit FileNotExistsException(const std::string& path) : IOException("The file does not exist=" + path)
    {
    }
};

class FileNotEnoughtMemory : public IOException {
public:
    FileNotEnoughtMemory() : IOException("RHX_IO_NO_ENOUGHT_MEMORY") {}
};

class FileNotValidWorkingDirectoryException : public IOException {
public:
    explicit FileNotValidWorkingDirectoryException(const std::string& directory)
        : IOException("Invalid working directory:" + directory)
    {
    }
};

// Files by path: the bytes of a memory folder.
using MemoryFolder = std::map<std::string, std::string>;

// Jenkins' one-at-a-time hash over the name's bytes taken as signed chars.
std::uint32_t HashFileName(const std::string& name);

class File {
public:
    // Does not open. Throws FileNotValidWorkingDirectoryException (error
    // state -3) when the selected folder is empty or the selector is not 0/1.
    File(const std::string& name, int mode, int selector);
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Store the folder, with "/" appended when it is not empty and does not
    // end in "/".
    static void SetDataPath(const std::string& path);
    static void SetRWDataPath(const std::string& path);
    static const std::string& GetDataPath();
    static const std::string& GetRWDataPath();
    static const char* GetDataPathC();
    static const char* GetRWDataPathC();
    // Files open from folder (not owned) instead of the disk; null returns
    // to the disk. Set it while no file is open.
    static void SetMemoryFolder(MemoryFolder* folder);
    static MemoryFolder* GetMemoryFolder();

    // Opens in the file's mode ("rb", "wb", "ab"), creating missing parent
    // folders for writing; a missing data file opened for reading falls back
    // to its raw name. Throws FileNotExistsException (error state -1).
    void Open();
    // The whole contents (NUL-terminated). Loaded files return their buffer;
    // an open stream is read into a new buffer (null on a short read).
    const char* GetBuffer();
    std::int32_t Length();
    std::int32_t Error() const { return m_error; }

    std::size_t Read(void* destination, std::size_t size, std::size_t count);
    // One line like fgets: at most size - 1 bytes, up to and with "\n".
    char* Gets(char* buffer, int size);
    // The next byte (0..255), or -1 at the end of the data.
    int Getc();
    std::size_t Write(const void* data, std::size_t size, std::size_t count);
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // origin 0 start, 1 current, 2 end; 0 or -1. In memory a target outside
    // [0, length) is refused and the position kept.
    int Seek(std::int32_t offset, int origin);
    std::int32_t Tell();
    bool Eof();
    void Close();
    // Closes, removes the file and then its raw-name copy; the result of the
    // second removal.
    int Delete();

    std::string GetExtension() const;
    std::string GetName() const { return m_name; }
    std::string GetRawName() const { return m_rawName; }
    FILE* GetFilePointer() const { return m_file_pointer; }
    bool IsClosed() const { return m_file_pointer == nullptr; }

    // Whether the data file or its raw-name copy opens for reading.
    static bool Exists(const std::string& name);
    // The length of the data file name (or of its raw-name copy), measured
    // on the open file without reading it from disk; the exceptions of Open
    // and Length.
    static std::int32_t DataLength(const std::string& name);

    // The whole regular file at path taken as given (no data folder, no raw
    // copy), from the memory folder while one is set; false when it does
    // not open, is 2 GiB or larger, or reads short.
    static bool ReadPath(const std::string& path, std::string& bytes);
    // Replaces the file at path taken as given with bytes, in the memory
    // folder while one is set; no folder is made on disk. False when it
    // does not open or a write, flush or close fails.
    static bool WritePath(const std::string& path, const std::string& bytes);

protected:
    // A file object with no name and no folder (for the copy that aborts).
    File() : m_selector(0), m_mode(0) {}
    void MakeRawPath();
    void CreateParentDirectory();
    // The stream of a regular file at path, or null; throws
    // FileNotExistsException naming path when it is not valid UTF-8 or empty.
    static FILE* OpenPath(const std::string& path, const char* mode);
    void CheckNameStaysInside() const;
    // The open stream's length bytes in a new NUL-terminated buffer; throws
    // FileNotEnoughtMemory (error state -2) or, on a short read, IOException.
    char* ReadWhole();
    // Open for the memory folder: a read loads the held bytes, a write or
    // an append opens a stream that Close stores.
    void OpenInMemory();

    std::string m_fullPath;
    std::string m_rawPath;
    std::string m_rawName;
    std::string m_name;
    std::int32_t m_selector;
    FILE* m_file_pointer = nullptr;
    std::int32_t m_length = -1;
    std::int32_t m_error = 0;
    char* m_buffer = nullptr;
    char* m_readPointer = nullptr;
    bool m_inMemory = false;
    std::int32_t m_mode;
    // The memory folder a write stream goes to when it closes, and the
    // stream's bytes.
    MemoryFolder* m_memory = nullptr;
    std::string m_memoryPath;
    char* m_streamBytes = nullptr;
    std::size_t m_streamSize = 0;
};

class AssetFile : public File {
public:
    // Opens the data file and loads it whole; the stream is closed on return.
    explicit AssetFile(const std::string& name);
    // Mode 0 loads as above; modes 1 and 2 keep the stream open for Write.
    AssetFile(const std::string& name, int mode, int selector);
    ~AssetFile() override = default;
    // Copies are a programming error and end the process.
    AssetFile(const AssetFile&);
    AssetFile& operator=(const AssetFile&);

    void LoadToMemory();
};

// Appends to list the bare names of the entries matching the pattern
// first + second (a folder and an fnmatch pattern for the last element);
// flags 1 = entries that are not folders, 2 = folders, 3 = both. Entries come
// in the order the folder lists them. Returns 1.
int FindFiles(std::vector<std::string>& list, int flags, const char* first, const char* second = nullptr);

// Creates one folder; 0 when it was created.
int MakeDirectory(const char* path);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(const std::string& text);

} // namespace RHX
