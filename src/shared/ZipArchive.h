#pragma once

#include <cstddef>
#include <string>

namespace OXV_API {

// A small zip writer: an archive handle that takes one entry at a time (open, write, close),
// over libzip. Entries are deflated at the archive's level (1 to 10; 10 compresses as 9) or
// stored at level 0. Archives are written only; nothing here extracts entries.
//
// libzip writes the archive when it is closed (to a temporary file renamed over the target),
// so zip_close reports whether the archive reached the disk; an archive that cannot be written
// is a failure there, never a silent loss.
//
// Threads: a handle belongs to one thread.
struct zip_t;

// A null or empty path, or a level whose low 4 bits exceed 10, gives null; a negative level
// means 6. With append, an existing archive keeps its entries; otherwise the file is replaced.
zip_t* zip_open(const char* path, int level, int append);
// Writes the archive and frees the handle: 0, or -1 when the archive could not be written. An
// entry still open is dropped. A null handle does nothing and gives 0.
int zip_close(zip_t* zip);
// 0 or -1 (null handle, null or empty name, an entry already open, 65,535 entries).
int zip_entry_open(zip_t* zip, const char* name);
// Appends to the open entry: 0, or -1 (no open entry, more than 4 GiB - 1 bytes). Null data or a
// size of 0 do nothing and give 0.
int zip_entry_write(zip_t* zip, const void* data, std::size_t size);
// Adds the open entry to the archive, stamped with `time` (seconds since 1970; 0 means now):
// 0 or -1. A failed entry is dropped.
int zip_entry_close(zip_t* zip, long time);
// Copies a file's bytes into the open entry and gives its modification time: 0, or -1 when the
// file cannot be read whole (the entry is then dropped).
int zip_entry_fwrite(zip_t* zip, const char* filePath, long* time);
// A new archive of the given files, each under its base name (after the last '/'), level 6: 0,
// or -1 when the archive cannot be written or a path is null or cannot be added (the entries
// before it are kept).
int zip_create(const char* archivePath, const char* paths[], std::size_t count);
// Opens the archive for reading only: 0 when it is a readable archive, else -1. It extracts
// nothing and never calls onEntry.
int zip_extract(const char* archivePath, const char* directory, int (*onEntry)(const char*, void*), void* arg);
// A whole file in a buffer from malloc (the caller frees it), its size and modification time;
// null when it cannot be read.
void* readEntireFile(const char* path, std::size_t* size, long* time);

// Adds files to a new archive (or to an existing one when createNew is false), opened on first
// use at level 6. Closed by Close() or the destructor.
class ZipFile {
public:
    explicit ZipFile(std::string path, bool createNew = true);
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // The file's bytes under `entryName`; false when the archive cannot be opened (it stays
    // closed, the next Add tries again) or the file cannot be added.
    bool Add(std::string filePath, std::string entryName);
    // Writes the archive: true when it was written (or nothing was open).
    bool Close();
    int ExtractAll(std::string directory);
    bool IsOpen() const { return m_open; }

private:
    zip_t* m_zip = nullptr;
    bool m_open = false;
    bool m_createNew;
    std::string m_path;
};

}  // namespace OXV_API
