#pragma once
// Keeps another program's bytes when we rewrite its iCalendar file.
//
// libical writes a whole document its own way (line folding, parameter order, escaping). A file
// that another program wrote and that we changed in one property must still read, byte for byte,
// as theirs everywhere else. So the rewritten text is compared with the original content line by
// content line, each line reduced to libical's form of it, and every line whose meaning did not
// change is put back as the original bytes. The result always reads as the rewritten text does:
// where putting lines back would change what the file says, the rewritten text is returned.
#include <string>
#include <string_view>

namespace corvio::platform::vdir {

std::string keepUnchangedLines(std::string_view original, std::string_view rewritten);

}  // namespace corvio::platform::vdir
