// The record of what an installation moves in the destination folder.
// Every change that an installation makes there is a rename, and each one
// is written here, through to the disk, before it is made: whatever stops
// the program, the record tells how to put everything back, or, once it is
// marked complete, that the new version stands.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One rename, with both paths relative to the destination folder. The
// record holds them in UTF-8, which also holds the names that narrow text
// cannot.
struct JournalMove {
    std::filesystem::path from;
    std::filesystem::path to;
};

struct JournalRecord {
    std::vector<JournalMove> moves;
    bool complete = false;
};

class InstallJournal {
public:
    // Starts an empty record at path, held open as this run's until the
    // journal ends (platform.h); throws std::filesystem::filesystem_error
    // when it cannot be written.
    InstallJournal(const std::string& path, const std::string& destination);

    // Records the rename of destination + from to destination + to, then
    // makes it; throws std::filesystem::filesystem_error when either fails.
    void move(const std::filesystem::path& from, const std::filesystem::path& to);

    // Marks the record complete: from now on the moves stand.
    void complete();

    const std::vector<JournalMove>& moves() const { return moves_; }

private:
    std::string path_;
    std::filesystem::path destination_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::vector<JournalMove> moves_;

    void write(const std::string& line);
};

// True when something is at path; a link counts as itself, never followed.
bool exists_without_following(const std::filesystem::path& path);

// What the record at path holds. A record cut short, as a program that was
// stopped while writing it leaves it, ends at its last whole move, whose
// rename was never made. No file reads as an empty record.
JournalRecord read_journal(const std::string& path);

// Puts back, last first, every move that was made: each whose target
// exists while its source does not. Throws
// std::filesystem::filesystem_error when a rename back fails; the moves
// after it in the record stay put back.
void undo_moves(const std::string& destination, const std::vector<JournalMove>& moves);
