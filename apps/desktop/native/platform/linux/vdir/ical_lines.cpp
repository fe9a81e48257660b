#include "platform/linux/vdir/ical_lines.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include <libical/ical.h>

namespace corvio::platform::vdir {
namespace {

// Beyond this many differing lines a line-by-line match costs more than it is worth: the
// rewritten text is kept as libical wrote it.
constexpr std::size_t kMaxMatchCells = 4'000'000;

struct ContentLine {
  std::string raw;     // as in the file, folds and line end included
  std::string meaning; // unfolded, in libical's form
};

std::string unfold(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) ++i;  // a fold: drop it and its space
      continue;
    }
    text += c;
  }
  return text;
}

// libical's form of one property, unfolded. A VALUE parameter that names the value's type
// restates what the value shows, and writers differ in whether they spell it out: it is dropped.
std::string propertyForm(icalproperty* property) {
  icalproperty_remove_parameter_by_kind(property, ICAL_VALUE_PARAMETER);
  char* text = icalproperty_as_ical_string_r(property);
  std::string form = text ? unfold(text) : "";
  icalmemory_free_buffer(text);
  return form;
}

// libical's form of one content line. A line may stand for several properties (libical splits
// "CATEGORIES:a,b" into one property per value): their forms are joined by line feeds.
std::string meaningOf(const std::string& unfolded) {
  std::string upper = unfolded;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.starts_with("BEGIN:") || upper.starts_with("END:")) return upper;
  const std::string wrapped = "BEGIN:VEVENT\r\n" + unfolded + "\r\nEND:VEVENT\r\n";
  icalcomponent* component = icalparser_parse_string(wrapped.c_str());
  if (component == nullptr) return unfolded;
  std::string meaning;
  for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
    if (!meaning.empty()) meaning += '\n';
    meaning += propertyForm(p);
  }
  icalcomponent_free(component);
  return meaning.empty() ? unfolded : meaning;
}

// Where the original has one line for several properties and the rewritten text has them on
// consecutive lines, those lines become one, so the original line can match them whole.
void joinSplitLines(const std::vector<ContentLine>& original, std::vector<ContentLine>& rewritten) {
  for (const auto& line : original) {
    const std::size_t parts = static_cast<std::size_t>(std::count(line.meaning.begin(), line.meaning.end(), '\n')) + 1;
    if (parts < 2) continue;
    for (std::size_t at = 0; at + parts <= rewritten.size(); ++at) {
      std::string joined = rewritten[at].meaning;
      for (std::size_t k = 1; k < parts; ++k) joined += '\n' + rewritten[at + k].meaning;
      if (joined != line.meaning) continue;
      for (std::size_t k = 1; k < parts; ++k) rewritten[at].raw += rewritten[at + k].raw;
      rewritten[at].meaning = joined;
      rewritten.erase(rewritten.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                      rewritten.begin() + static_cast<std::ptrdiff_t>(at + parts));
      break;
    }
  }
}

std::vector<ContentLine> contentLines(std::string_view text) {
  std::vector<ContentLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    // A content line runs to a line end not followed by a fold.
    while (true) {
      const std::size_t newline = text.find('\n', end);
      if (newline == std::string_view::npos) {
        end = text.size();
        break;
      }
      end = newline + 1;
      if (end >= text.size() || (text[end] != ' ' && text[end] != '\t')) break;
    }
    const std::string_view raw = text.substr(start, end - start);
    const std::string unfolded = unfold(raw);
    if (!unfolded.empty()) lines.push_back({std::string(raw), meaningOf(unfolded)});
    start = end;
  }
  return lines;
}

// A component as libical reads it, in a form that is the same wherever two texts mean the same:
// each property in the form lines are compared in, and the properties ordered by name. Their
// order in a component carries no meaning, but the order of several of one name does (readers
// take the first SUMMARY), so that order is kept.
std::string normalForm(icalcomponent* component) {
  std::vector<std::pair<std::string, std::string>> properties;
  for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
    const char* name = icalproperty_get_property_name(p);
    properties.emplace_back(name ? name : "", propertyForm(p));
  }
  std::stable_sort(properties.begin(), properties.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // libical has no name for some kinds (an X- component): their number stands for them.
  const icalcomponent_kind kind = icalcomponent_isa(component);
  const char* name = icalcomponent_kind_to_string(kind);
  std::string form = "BEGIN:" + (name ? std::string(name) : std::to_string(kind)) + "\n";
  for (const auto& property : properties) form += property.second + '\n';
  for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    form += normalForm(c);
  }
  return form + "END\n";
}

std::string normalForm(std::string_view text) {
  const std::string terminated(text);
  icalcomponent* root = icalparser_parse_string(terminated.c_str());
  if (root == nullptr) return {};
  std::string form = normalForm(root);
  icalcomponent_free(root);
  return form;
}

std::string mergeLines(std::string_view original, std::string_view rewritten) {
  const auto before = contentLines(original);
  auto after = contentLines(rewritten);
  joinSplitLines(before, after);
  // Lines shared at both ends need no matching.
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head].meaning == after[head].meaning) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail].meaning == after[after.size() - 1 - tail].meaning) {
    ++tail;
  }
  const std::size_t n = before.size() - head - tail;
  const std::size_t m = after.size() - head - tail;
  if ((n + 1) * (m + 1) > kMaxMatchCells) return std::string(rewritten);

  // Longest common subsequence of the middle parts, by meaning.
  std::vector<std::vector<std::uint32_t>> common(n + 1, std::vector<std::uint32_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      common[i][j] = before[head + i].meaning == after[head + j].meaning ? common[i + 1][j + 1] + 1
                                                                         : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  // The edit as steps; a line libical only moved (it writes a component's properties before its
  // subcomponents) shows as a removal and an insertion of the same meaning, and stays in place.
  enum class Step { keep, remove, insert };
  std::vector<std::pair<Step, const ContentLine*>> steps;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && before[head + i].meaning == after[head + j].meaning) {
      steps.emplace_back(Step::keep, &before[head + i]);
      ++i;
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      steps.emplace_back(Step::insert, &after[head + j++]);
    } else {
      steps.emplace_back(Step::remove, &before[head + i++]);
    }
  }
  std::multiset<std::string> inserted, moved;
  for (const auto& [step, line] : steps) {
    if (step == Step::insert) inserted.insert(line->meaning);
  }
  for (const auto& [step, line] : steps) {
    if (step != Step::remove) continue;
    if (auto found = inserted.find(line->meaning); found != inserted.end()) {
      inserted.erase(found);
      moved.insert(line->meaning);
    }
  }
  std::string text;
  for (std::size_t k = 0; k < head; ++k) text += before[k].raw;
  std::multiset<std::string> stayed = moved;
  for (const auto& [step, line] : steps) {
    if (step == Step::keep) {
      text += line->raw;
    } else if (step == Step::remove) {
      if (auto found = stayed.find(line->meaning); found != stayed.end()) {
        stayed.erase(found);
        text += line->raw;  // moved by libical only: theirs, where it was
      }
    } else if (auto found = moved.find(line->meaning); found != moved.end()) {
      moved.erase(found);  // already kept in its original place
    } else {
      text += line->raw;  // new or changed: as libical wrote it
    }
  }
  for (std::size_t k = before.size() - tail; k < before.size(); ++k) text += before[k].raw;
  return text;
}

}  // namespace

std::string keepUnchangedLines(std::string_view original, std::string_view rewritten) {
  std::string merged = mergeLines(original, rewritten);
  // The merge matches lines, not components. Where libical moved lines between components (the
  // calendar's own properties after its events, stray lines of a damaged file), an original line
  // could land in the wrong component and undo the change. What is written must read as what
  // libical wrote; when it does not, libical's text is written.
  if (merged != rewritten && normalForm(merged) != normalForm(rewritten)) return std::string(rewritten);
  return merged;
}

}  // namespace corvio::platform::vdir
