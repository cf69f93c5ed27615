#include "zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform.h"

namespace {

constexpr size_t READ_BLOCK_SIZE = 64 << 10;

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

[[noreturn]] void fail(archive* reader, const std::string& what) {
    const char* detail = archive_error_string(reader);
    throw std::runtime_error(what + (detail ? ": " + std::string(detail) : std::string()));
}

// Where the system's file names are Unicode and narrow text is a code page
// (Windows), libarchive decodes every name: those flagged as UTF-8 from
// UTF-8, the others from the narrow code page, which names their files as
// the narrow bytes would. Elsewhere a name's stored bytes are its file's name.
bool names_are_decoded() {
    return narrow_code_page() != 0;
}

// The seekable reader works from the central directory, so it sees the
// archive as its directory describes it. An empty reader means that the path
// holds no archive at all: libarchive tells a file in no format it knows
// (an empty one included) by EILSEQ.
Reader open_reader(const std::string& path) {
    Reader reader(archive_read_new(), archive_read_free);
    if (!reader) throw std::bad_alloc();
    archive_read_support_format_zip_seekable(reader.get());
    if (names_are_decoded()) {
        const std::string charset = "CP" + std::to_string(narrow_code_page());
        if (archive_read_set_format_option(reader.get(), "zip", "hdrcharset", charset.c_str()) != ARCHIVE_OK) {
            fail(reader.get(), "cannot read names in " + charset);
        }
    }
    if (archive_read_open_filename(reader.get(), path.c_str(), READ_BLOCK_SIZE) == ARCHIVE_OK) return reader;
    int error = archive_errno(reader.get());
    if (error == ENOENT || error == ENOTDIR || error == EILSEQ) {
        return Reader(nullptr, archive_read_free);
    }
    fail(reader.get(), "cannot open " + path);
}

// Every result below ARCHIVE_OK is a failure: libarchive reports some real
// faults as warnings.
archive_entry* next_header(archive* reader) {
    archive_entry* entry = nullptr;
    int result = ARCHIVE_FATAL;
    // Names flagged as UTF-8 are converted to the locale's encoding here;
    // in the narrow text's own encoding they stay the stored bytes (where
    // names are not decoded).
    with_narrow_text_conversions([&] { result = archive_read_next_header(reader, &entry); });
    if (result == ARCHIVE_EOF) return nullptr;
    if (result != ARCHIVE_OK) fail(reader, "cannot read a zip entry");
    return entry;
}

// An entry whose directory gives no size reads as empty: any data it holds
// then fails the size check of whoever reads it.
uint64_t entry_size(archive_entry* entry) {
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) return 0;
    return static_cast<uint64_t>(archive_entry_size(entry));
}

// A decoded name is taken in its Unicode form: libarchive's narrow form is
// Latin-1 and has no name for the characters beyond it.
std::string entry_name(archive* reader, archive_entry* entry) {
    if (names_are_decoded()) {
        const wchar_t* name = archive_entry_pathname_w(entry);
        if (!name) fail(reader, "unreadable zip entry name");
        return path_to_utf8(std::filesystem::path(name));
    }
    const char* name = archive_entry_pathname(entry);
    if (!name) fail(reader, "unreadable zip entry name");
    return name;
}

void refuse_other_kinds(const ZipArchiveEntry& entry, unsigned type) {
    if (type != AE_IFREG && type != AE_IFDIR) {
        throw std::runtime_error("zip entry " + entry.name + " is neither a file nor a folder");
    }
}

}  // namespace

size_t ZipEntryStream::read(char* buffer, size_t size) {
    if (!archive_->stands_on(index_)) throw std::logic_error("zip entry stream used after its entry");
    la_ssize_t result = archive_read_data(archive_->reader_, buffer, size);
    if (result < 0) fail(archive_->reader_, "cannot read zip entry " + archive_->current_.name);
    return static_cast<size_t>(result);
}

ZipArchive::ZipArchive(const std::string& path) : path_(path) {
    Reader counter = open_reader(path);
    if (!counter) return;
    list_entries(counter.get());
    if (count_ > 0) start_pass();
}

ZipArchive::ZipArchive(const std::string& path, size_t count) : path_(path), count_(count) {
    if (count_ > 0) start_pass();
}

ZipArchive::~ZipArchive() { release(); }

ZipEntryStream ZipArchive::open_stream(const ZipArchiveEntry& entry) {
    if (!stands_on(entry.index)) throw std::logic_error("zip entry stream opened away from its entry");
    if (current_encrypted_) throw std::runtime_error("zip entry " + entry.name + " is encrypted");
    return ZipEntryStream(*this, entry.index);
}

std::vector<ZipArchiveEntry> ZipArchive::entries() const {
    for (size_t i = 0; i < listed_.size(); ++i) refuse_other_kinds(listed_[i], listed_types_[i]);
    return listed_;
}

ZipArchiveEntry ZipArchive::entry(size_t index) {
    if (index >= count_) throw std::out_of_range("zip entry index out of range");
    if (!reader_) throw std::logic_error("zip archive used after its release");
    if (index + 1 < next_) start_pass();
    while (next_ <= index) advance();
    refuse_other_kinds(current_, current_type_);
    return current_;
}

void ZipArchive::release() {
    if (reader_) archive_read_free(reader_);
    reader_ = nullptr;
}

void ZipArchive::start_pass() {
    release();
    Reader reader = open_reader(path_);
    if (!reader) throw std::runtime_error("zip archive " + path_ + " is gone");
    reader_ = reader.release();
    next_ = 0;
}

void ZipArchive::list_entries(archive* reader) {
    while (archive_entry* entry = next_header(reader)) {
        listed_.push_back(ZipArchiveEntry{count_++, entry_name(reader, entry), entry_size(entry)});
        listed_types_.push_back(archive_entry_filetype(entry));
    }
}

void ZipArchive::advance() {
    archive_entry* entry = next_header(reader_);
    if (!entry) throw std::runtime_error("zip archive " + path_ + " ends before its last entry");
    current_ = ZipArchiveEntry{next_, entry_name(reader_, entry), entry_size(entry)};
    current_type_ = archive_entry_filetype(entry);
    current_encrypted_ = archive_entry_is_encrypted(entry) != 0;
    ++next_;
}
