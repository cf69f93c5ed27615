// Reads zip archives (methods stored, deflate, BZIP2 and LZMA) through
// libarchive, with only the operations that the extraction needs. Failures
// surface as exceptions (std::runtime_error unless noted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct archive;

// One entry as the archive's directory describes it.
struct ZipArchiveEntry {
    size_t index = 0;
    // As stored, with "/" between folder names, in UTF-8: where file names
    // are Unicode (Windows), decoded from UTF-8 when the entry is flagged so
    // and from the narrow code page otherwise; elsewhere the stored bytes.
    std::string name;
    uint64_t size = 0; // uncompressed size, from the directory (zip64 sizes included)
};

class ZipArchive;

// The uncompressed bytes of one file entry. It reads from the archive's
// reader, so it is only usable until another entry of the archive is taken.
class ZipEntryStream {
public:
    // Fills up to size bytes of buffer; 0 once the entry has ended, after its
    // CRC and length were checked.
    size_t read(char* buffer, size_t size);

private:
    friend class ZipArchive;
    ZipEntryStream(ZipArchive& archive, size_t index) : archive_(&archive), index_(index) {}

    ZipArchive* archive_;
    size_t index_;
};

class ZipArchive {
public:
    // A path that names no file, an empty file and a file that holds no zip
    // archive give an archive of zero entries.
    explicit ZipArchive(const std::string& path);
    // Another reader of an archive whose entries another ZipArchive counted:
    // it skips the count, which reads every header.
    ZipArchive(const std::string& path, size_t count);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    size_t count() const { return count_; }

    // Every entry as the count read it, without moving the reader: the
    // directory at the cost of no further pass. Refuses what entry() refuses
    // (links, devices). Empty for an archive opened with a known count.
    std::vector<ZipArchiveEntry> entries() const;

    // Entries taken in increasing order cost one pass over the archive in
    // total; going back starts the pass again. Only file and folder entries
    // are read: any other entry (a link, a device) is refused.
    ZipArchiveEntry entry(size_t index);

    // Encrypted entries are refused.
    ZipEntryStream open_stream(const ZipArchiveEntry& entry);

    // Closes the archive's file; nothing can be read afterwards.
    void release();

private:
    friend class ZipEntryStream;

    std::string path_;
    size_t count_ = 0;
    std::vector<ZipArchiveEntry> listed_;
    std::vector<unsigned> listed_types_;
    archive* reader_ = nullptr;
    // reader_ stands on entry next_ - 1 (on none while next_ is 0).
    size_t next_ = 0;
    ZipArchiveEntry current_;
    unsigned current_type_ = 0;
    bool current_encrypted_ = false;

    bool stands_on(size_t index) const { return reader_ && next_ == index + 1; }

    void start_pass();
    void advance();
    void list_entries(archive* reader);
};
