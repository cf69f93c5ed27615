// create_private_file on Windows, which Vornel.cfg is written through: the
// access list read back from the file.
#include <windows.h>
#include <lmcons.h>
#include <sddl.h>

#include <cwchar>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct LocalMemoryFree {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::string narrow(const std::wstring& ascii) {
    return std::string(ascii.begin(), ascii.end());
}

std::wstring sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"";
    const std::unique_ptr<wchar_t, LocalMemoryFree> owned(text);
    return text;
}

// The signed-in user's security identifier, looked up by the user's name.
std::wstring current_user() {
    wchar_t name[UNLEN + 1] = {};
    DWORD name_size = UNLEN + 1;
    if (!GetUserNameW(name, &name_size)) return L"";
    unsigned char sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sid_size = sizeof(sid);
    wchar_t domain[256] = {};
    DWORD domain_size = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!LookupAccountNameW(nullptr, name, sid, &sid_size, domain, &domain_size, &use)) return L"";
    return sid_text(sid);
}

// The entries of the file's access list in the system's own text form,
// such as "A;;FA;;;S-1-5-21-...".
std::set<std::wstring> access_entries(const fs::path& file) {
    DWORD size = 0;
    GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size);
    if (size == 0 || !GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
        return {};
    }
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return {};
    }
    const std::unique_ptr<wchar_t, LocalMemoryFree> owned(text);
    std::set<std::wstring> entries;
    for (const wchar_t* entry = std::wcschr(text, L'('); entry; entry = std::wcschr(entry + 1, L'(')) {
        const wchar_t* end = std::wcschr(entry, L')');
        if (!end) break;
        entries.insert(std::wstring(entry + 1, end));
    }
    return entries;
}

TEST(PrivateFile, GrantsTheCurrentUserAloneAlsoInPlaceOfAnotherFile) {
    const std::wstring user = current_user();
    ASSERT_FALSE(user.empty());
    TempFolder folder;
    const fs::path file = folder.path() / "Vornel.cfg.tmp";
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "in place of a file with the folder's access list" : "a new file");
        // A file made the ordinary way inherits the folder's access list.
        if (existed) write_file(file, "old content");
        ASSERT_TRUE(create_private_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        // Full access for the user. Wine keeps no list of its own: it
        // answers from the file's Unix mode, with the system account beside
        // the owner, and would name everyone else (WD) for a mode that lets
        // them read.
        const std::wstring user_entry = L"A;;FA;;;" + user;
        const std::set<std::wstring> entries = access_entries(file);
        EXPECT_EQ(entries.count(user_entry), 1u);
        for (const std::wstring& entry : entries) {
            EXPECT_TRUE(entry == user_entry || entry == L"A;;FA;;;SY") << narrow(entry);
        }
    }
}

// A file that an earlier build wrote with the folder's access list.
TEST(PrivateFile, AnExistingFileIsMadePrivateWithItsContentKept) {
    const std::wstring user = current_user();
    ASSERT_FALSE(user.empty());
    TempFolder folder;
    const fs::path file = folder.path() / "Vornel.cfg";
    write_file(file, "old content");
    fs::permissions(file, fs::perms::all);
    ASSERT_TRUE(make_file_private(file));
    EXPECT_EQ(read_file(file), "old content");
    const std::wstring user_entry = L"A;;FA;;;" + user;
    const std::set<std::wstring> entries = access_entries(file);
    EXPECT_EQ(entries.count(user_entry), 1u);
    for (const std::wstring& entry : entries) {
        EXPECT_TRUE(entry == user_entry || entry == L"A;;FA;;;SY") << narrow(entry);
    }
    EXPECT_FALSE(make_file_private(folder.path() / "no such file"));
}

TEST(PrivateFile, FailsWhereNoFileCanBeMade) {
    TempFolder folder;
    write_file(folder.path() / "a file", "");
    EXPECT_FALSE(create_private_file(folder.path() / "a file" / "Vornel.cfg.tmp"));
}

}  // namespace
