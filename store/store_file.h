#pragma once

#include <filesystem>
#include <string>

namespace korvane_pc::store_detail {

// Whether a file can be made in the folder (a probe made and removed);
// reason says why not.
bool folder_accepts_files(const std::filesystem::path& folder, std::string& reason);

// Makes the folder (and those above it) where it is missing, the last one
// the current user's alone.
void make_private_folder(const std::filesystem::path& folder);

// The database file exists, readable and writable by the current user
// alone, before SQLite opens it: SQLite gives its -wal and -shm files the
// mode of the database file. A file made by an earlier run with wider
// access is narrowed, with its -wal and -shm. Throws std::system_error.
void make_owner_only_file(const std::filesystem::path& file);

}  // namespace korvane_pc::store_detail
