/*
 * Gives a test a fresh directory and deletes it on destruction.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of its own for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X's in place, so it needs a string it may
        // change.
        std::string pattern = (std::filesystem::temp_directory_path() / "vorka-app-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken rights away, which would stop the removal.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
