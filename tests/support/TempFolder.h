#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vorka::test {

// A new, empty folder of its own (0700, under $TMPDIR or /tmp) for one test or one test program;
// removed with everything in it when the object goes, also when a test left parts of it closed to
// its owner.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vorka-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "cannot make a folder for the test");
        path_ = pattern;
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        std::error_code error;
        if (fs::remove_all(path_, error) != static_cast<std::uintmax_t>(-1) && !error) return;
        // A test left a folder closed to its owner: open every folder, then remove again.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        std::error_code walking;
        for (fs::recursive_directory_iterator it(path_, walking), end; !walking && it != end;
             it.increment(walking))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace vorka::test
