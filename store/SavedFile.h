// Files the user asks to save (an exported job log list, a table of totals): written into a new file beside
// the final name, synced and renamed over it only when complete, so a cancelled or failed save leaves
// whatever the name held. The file gets the permissions the user's file creation mask allows, as a plain new
// file would.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tallywick::store
{

// fill writes the content to the open descriptor and answers false to give up, saying why in *error (or
// leaving it alone for a cancel). False when fill gave up or the system refused; *error then says why.
bool SaveFile(const std::string& path, const std::function<bool(int fd)>& fill, std::string* error);

// Writes all of text to fd; false with the system's reason in *error (when given).
bool WriteAll(int fd, std::string_view text, std::string* error);

} // namespace tallywick::store
