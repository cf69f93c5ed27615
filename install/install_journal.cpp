#include "install_journal.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// A move is "M", then each path as its length, ":" and its bytes, then a
// line feed; the mark of completion is "C" and a line feed. The lengths
// keep any byte of a name, line feeds included, from ending a record.
constexpr char MOVE_MARK = 'M';
constexpr char COMPLETE_MARK = 'C';

std::string counted(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// Reads one counted text at position, moving past it; false when the
// record ends before it is whole.
bool read_counted(const std::string& bytes, size_t& position, std::string& text) {
    const size_t colon = bytes.find(':', position);
    if (colon == std::string::npos || colon == position || colon - position > 9) return false;
    const std::string digits = bytes.substr(position, colon - position);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const size_t length = std::stoul(digits);
    if (length > bytes.size() - colon - 1) return false;
    text = bytes.substr(colon + 1, length);
    position = colon + 1 + length;
    return true;
}

// A path below the destination: the destination's text followed by the
// path's (not operator+=, which keeps a wrong parent on Windows).
fs::path below(const fs::path& destination, const fs::path& relative) {
    return fs::path(destination.native() + relative.native());
}

}  // namespace

InstallJournal::InstallJournal(const std::string& path, const std::string& destination)
    : path_(path), destination_(narrow_to_path(destination)), file_(std::fopen(path.c_str(), "wb"), std::fclose) {
    if (!file_) throw fs::filesystem_error("fopen", narrow_to_path(path), std::error_code(errno, std::generic_category()));
    hold_open_file(file_.get());
}

void InstallJournal::write(const std::string& line) {
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() || !flush_to_disk(file_.get())) {
        throw fs::filesystem_error("write", narrow_to_path(path_), std::error_code(errno, std::generic_category()));
    }
}

void InstallJournal::move(const fs::path& from, const fs::path& to) {
    write(MOVE_MARK + counted(path_to_utf8(from)) + counted(path_to_utf8(to)) + "\n");
    moves_.push_back({from, to});
    fs::rename(below(destination_, from), below(destination_, to));
}

void InstallJournal::complete() {
    write(std::string(1, COMPLETE_MARK) + "\n");
}

bool exists_without_following(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

JournalRecord read_journal(const std::string& path) {
    std::ifstream file(narrow_to_path(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    JournalRecord record;
    for (size_t position = 0; position < bytes.size();) {
        if (bytes.compare(position, 2, std::string(1, COMPLETE_MARK) + "\n") == 0) {
            record.complete = true;
            break;
        }
        if (bytes[position] != MOVE_MARK) break;
        ++position;
        std::string from;
        std::string to;
        if (!read_counted(bytes, position, from) || !read_counted(bytes, position, to)) break;
        if (position >= bytes.size() || bytes[position] != '\n') break;
        ++position;
        record.moves.push_back({utf8_to_path(from), utf8_to_path(to)});
    }
    return record;
}

void undo_moves(const std::string& destination, const std::vector<JournalMove>& moves) {
    const fs::path destination_path = narrow_to_path(destination);
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        const fs::path from = below(destination_path, move->from);
        const fs::path to = below(destination_path, move->to);
        if (!exists_without_following(to) || exists_without_following(from)) continue;
        fs::rename(to, from);
    }
}
