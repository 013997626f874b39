// The port list: its ranges kept sorted and merged in a fixed array, and the
// one parser of its text.
#include <korlix/korlixhw/port_list.h>

#include <korlix/base/port_number.h>

namespace korlix::korlixhw {
namespace {

// Separators that end an item; spaces and tabs only part words, so that a
// dash may stand between spaces.
constexpr bool ends_item(char c) noexcept { return c == ',' || c == '\n' || c == '\r' || c == '\0' || c == ';'; }
constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
constexpr bool in_word(char c) noexcept { return !ends_item(c) && !is_blank(c) && c != '-' && c != '#'; }

constexpr bool is_all(std::string_view word) noexcept {
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  return word.size() == 3 && lower(word[0]) == 'a' && lower(word[1]) == 'l' && lower(word[2]) == 'l';
}

// Reads the text a token at a time: words, dashes and the ends of items,
// comments and blanks passed over.
class Scanner {
 public:
  enum class Kind : std::uint8_t { word, dash, end_item, end_text };
  struct Token {
    Kind kind;
    std::size_t from;
    std::size_t to;
  };

  explicit Scanner(std::string_view text) noexcept : text_(text) {}

  Token next() noexcept {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (is_blank(c)) {
        ++at_;
      } else {
        break;
      }
    }
    if (at_ == text_.size()) return {Kind::end_text, at_, at_};
    const std::size_t from = at_;
    const char c = text_[at_];
    if (ends_item(c)) return {Kind::end_item, from, ++at_};
    if (c == '-') return {Kind::dash, from, ++at_};
    while (at_ < text_.size() && in_word(text_[at_])) ++at_;
    return {Kind::word, from, at_};
  }

  // Without substr, whose range check would throw: a kernel has no throw.
  std::string_view text(std::size_t from, std::size_t to) const noexcept {
    return std::string_view(text_.data() + from, to - from);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool PortList::add(PortSpan span) noexcept {
  if (span.last < span.first) return false;
  // The new list, built beside the old: nothing changes when it does not fit.
  std::array<PortSpan, kMaxSpans> merged{};
  std::size_t count = 0;
  bool placed = false;
  const auto append = [&](PortSpan s) {
    if (count != 0 && std::uint32_t{s.first} <= std::uint32_t{merged[count - 1].last} + 1) {
      if (s.last > merged[count - 1].last) merged[count - 1].last = s.last;
      return true;
    }
    if (count == kMaxSpans) return false;
    merged[count++] = s;
    return true;
  };
  for (std::size_t i = 0; i < count_; ++i) {
    if (!placed && span.first < spans_[i].first) {
      if (!append(span)) return false;
      placed = true;
    }
    if (!append(spans_[i])) return false;
  }
  if (!placed && !append(span)) return false;
  spans_ = merged;
  count_ = count;
  return true;
}

bool PortList::add(const PortList& other) noexcept {
  PortList staged = *this;
  for (const PortSpan& span : other.spans()) {
    if (!staged.add(span)) return false;
  }
  if (other.all_) staged.all_ = true;
  *this = staged;
  return true;
}

bool PortList::allows(std::uint16_t port, std::uint32_t count) const noexcept {
  if (count == 0 || std::uint32_t{port} + count > 0x10000u) return false;
  if (all_) return true;
  // The ranges neither overlap nor touch: the ports lie wholly inside one.
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (spans_[middle].last < port) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < count_ && spans_[low].first <= port && std::uint32_t{port} + count - 1 <= spans_[low].last;
}

const char* describe(ListProblem problem) noexcept {
  switch (problem) {
    case ListProblem::none: return "";
    case ListProblem::nothing_listed: return "no ports given (ranges such as 0x300-0x31F, or all)";
    case ListProblem::not_a_port:
      return "is not a port or a range of ports (write ports in hex with 0x or h, e.g. 0x378 or 378h; a range as "
             "0x300-0x31F)";
    case ListProblem::ends_before_start: return "ends before it starts";
    case ListProblem::too_many_ranges: return "makes more than 64 separate port ranges";
  }
  return "";
}

ListParse parse_port_list(std::string_view text, PortList& list) noexcept {
  static_assert(PortList::kMaxSpans == 64, "the words of too_many_ranges name the limit");
  Scanner scanner(text);
  PortList staged = list;
  bool any = false;
  Scanner::Token token = scanner.next();
  while (token.kind != Scanner::Kind::end_text) {
    if (token.kind == Scanner::Kind::end_item) {
      token = scanner.next();
      continue;
    }
    // An item: its tokens up to the end of the item, or up to a word that
    // follows a word (which starts the next). A word, or a word, a dash and
    // a word, is a port or a range; anything else is no item this knows.
    const std::size_t from = token.from;
    std::size_t to = token.to;
    std::array<Scanner::Token, 3> parts{token};
    std::size_t count = 1;
    Scanner::Kind previous = token.kind;
    for (token = scanner.next(); token.kind != Scanner::Kind::end_item && token.kind != Scanner::Kind::end_text;
         token = scanner.next()) {
      if (token.kind == Scanner::Kind::word && previous == Scanner::Kind::word) break;
      if (count < parts.size()) parts[count] = token;
      ++count;
      to = token.to;
      previous = token.kind;
    }
    const bool one_word = count == 1 && parts[0].kind == Scanner::Kind::word;
    const bool range = count == 3 && parts[0].kind == Scanner::Kind::word && parts[1].kind == Scanner::Kind::dash &&
                       parts[2].kind == Scanner::Kind::word;
    const bool well_formed = one_word || range;
    const std::string_view first_word = scanner.text(parts[0].from, parts[0].to);
    const std::string_view last_word = range ? scanner.text(parts[2].from, parts[2].to) : first_word;
    const std::string_view item = scanner.text(from, to);
    any = true;
    if (!well_formed) return {ListProblem::not_a_port, item};
    if (!range && is_all(first_word)) {
      staged.allow_all();
      continue;
    }
    const auto first = base::parse_port_number(first_word);
    const auto last = range ? base::parse_port_number(last_word) : first;
    if (!first || !last) return {ListProblem::not_a_port, item};
    if (*last < *first) return {ListProblem::ends_before_start, item};
    if (!staged.add(PortSpan{*first, *last})) return {ListProblem::too_many_ranges, item};
  }
  if (!any) return {ListProblem::nothing_listed, {}};
  list = staged;
  return {};
}

}  // namespace korlix::korlixhw
