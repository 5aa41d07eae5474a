// What korvane_pc.exe carries, read back through Windows' own functions: its
// version information, its icon in every size, its manifest.
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds the path from the folder of the running test, so the working directory does not matter.
// KORVANE_PC_FROM_TEST is relative to that folder; lexically_normal folds any ".." by text alone,
// without looking at the disk.
std::filesystem::path program() {
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return (std::filesystem::path(std::wstring(self.data(), length)).parent_path() / KORVANE_PC_FROM_TEST)
        .lexically_normal();
}

// Stops at the given length or at the first NUL, whichever comes first, since a version string's
// length counts its terminator. Each character is cut to one byte, which keeps ASCII text whole
// and nothing beyond it.
std::string narrow(const wchar_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length && text[i] != L'\0'; ++i) out += static_cast<char>(text[i]);
    return out;
}

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Mapped as data, so none of the program's code runs and its DLLs are not loaded; resource
        // lookups still work on the handle.
        module_ =
            LoadLibraryExW(program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot open " << program().string();
    }
    // Runs even when the assertion in SetUp failed, hence the null check.
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // Gives an empty string when the resource is missing. The bytes are copied with their explicit
    // size, because binary resources such as the icon directory hold zeros and the locked memory
    // belongs to the module.
    std::string resource(const wchar_t* name, const wchar_t* type) const {
        const HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) return {};
        const HGLOBAL loaded = LoadResource(module_, found);
        const auto* bytes = static_cast<const char*>(LockResource(loaded));
        return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, VersionNamesTheProductAndItsVersion) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program().c_str(), &ignored);
    ASSERT_GT(size, 0U);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program().c_str(), 0, size, info.data()));
    // Looks a name up in the US English, Unicode string table. The value found points into info,
    // which must outlive it; a missing name gives "(none)", so the failed comparison says what
    // happened.
    const auto text = [&](const wchar_t* name) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), path.c_str(), &value, &length)) return std::string("(none)");
        return narrow(static_cast<const wchar_t*>(value), length);
    };
    EXPECT_EQ(text(L"ProductName"), "Korvane PC Client");
    EXPECT_EQ(text(L"FileVersion"), KORVANE_PC_VERSION);
    EXPECT_EQ(text(L"ProductVersion"), KORVANE_PC_VERSION);
    EXPECT_EQ(text(L"OriginalFilename"), "korvane_pc.exe");
    EXPECT_NE(text(L"FileDescription").find("Korvane PC Client"), std::string::npos);
    const std::string copyright = text(L"LegalCopyright");
    // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the line free.
    EXPECT_EQ(copyright.rfind("Copyright (C) ", 0), 0U) << copyright;

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
    const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    const std::string version = std::to_string(HIWORD(numbers->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(numbers->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(numbers->dwFileVersionLS));
    EXPECT_EQ(version, KORVANE_PC_VERSION);
    EXPECT_EQ(numbers->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(ProgramResources, IconHoldsEverySizeWindowsAsksFor) {
    // The group's directory: 6 bytes, then 14 per image (width 0 = 256).
    const std::string group = resource(L"IDI_ICON1", RT_GROUP_ICON);
    ASSERT_GE(group.size(), 6U);
    // Only the low byte of the 16-bit count is read. The size check that follows would catch a
    // larger count, and keeps the loop inside the string: six images need 6 + 14 * 6 = 90 bytes.
    const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]));
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::vector<int> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        // Read as unsigned, or a width of 128 and more could come out negative.
        const int width = static_cast<unsigned char>(group[6 + 14 * i]);
        sizes.push_back(width == 0 ? 256 : width);
    }
    // Compares the order in the directory as well as the sizes.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    for (const int size : {16, 32, 48, 256}) {
        // LoadImageW may scale a neighbouring size, so this shows that an icon can be loaded,
        // while the list above shows which sizes exist. Loaded without LR_SHARED, each icon has to
        // be destroyed here.
        const HANDLE icon = LoadImageW(module_, L"IDI_ICON1", IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << size << " px";
        if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    }
}

TEST_F(ProgramResources, ManifestAsksForPerMonitorDpiUtf8AndCommonControls6) {
    // Windows takes a program's own manifest from resource number 1.
    const std::string manifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    // Matched as literal text, so other spacing or another attribute order in the manifest fails
    // too.
    for (const char* wanted : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                               "PerMonitorV2</dpiAwareness>",
                               "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
                               "UTF-8</activeCodePage>",
                               "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}

}  // namespace
