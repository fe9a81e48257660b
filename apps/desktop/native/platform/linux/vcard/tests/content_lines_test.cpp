/*
 * Checks the line level beneath the field mapping: what parseCard accepts, how it splits a line
 * into group, name, parameters and value, and how lines are written. Two ways of writing are
 * covered. Untouched properties go through serializeCard and must come out as the bytes they were
 * read from, while properties built by hand go through formatProperty, which folds and quotes
 * them. The escaping helpers are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include "platform/linux/vcard/content_lines.h"

namespace corvio::platform::vcard {
namespace {

// A card as other programs write them: CR LF, a folded photo, a group, quoted parameter values,
// an escaped note, a blank line after the end.
const std::string kForeign =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Other//Program//EN\r\n"
    "UID:6f2e\r\n"
    "FN:Zoë Smith\r\n"
    "N:Smith;Zoë;;;\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgG\r\n"
    " BgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA\r\n"
    "item1.URL;X-SERVICE=\"a:b,c\":https://example.com/a;b\r\n"
    "item1.X-ABLabel:blog\r\n"
    "NOTE:first\\nsecond\\, with comma\r\n"
    "CATEGORIES:friends,work\r\n"
    "END:VCARD\r\n"
    "\r\n";

TEST(ContentLines, UntouchedCardsWriteBackByteForByte) {
  // The second card uses bare LF and has no line end after END, so neither may be normalized or
  // added on writing.
  for (const std::string& text : {kForeign, std::string("BEGIN:VCARD\nVERSION:4.0\nFN:A\nEND:VCARD")}) {
    Card card = parseCard(text);
    EXPECT_EQ(serializeCard(card), text);
  }
  EXPECT_EQ(parseCard(kForeign).lineEnd, "\r\n");
  EXPECT_EQ(parseCard("BEGIN:VCARD\nVERSION:4.0\nFN:A\nEND:VCARD\n").lineEnd, "\n");
}

TEST(ContentLines, ReadsGroupsParametersAndUnfoldedValues) {
  Card card = parseCard(kForeign);
  ASSERT_EQ(card.version(), "3.0");
  // Indexes count every content line from BEGIN at 0, and a folded line counts once: PHOTO is 6,
  // the URL after it 7 and NOTE 9.
  const Property& photo = card.properties[6];
  EXPECT_EQ(photo.name, "PHOTO");
  // The continuation's leading space is not part of the value.
  EXPECT_EQ(photo.value,
            "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgG"
            "BgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA");
  const Property& url = card.properties[7];
  EXPECT_EQ(url.group, "item1");
  EXPECT_EQ(url.name, "URL");
  ASSERT_EQ(url.parameters.size(), 1u);
  EXPECT_EQ(url.parameters[0].name, "X-SERVICE");
  // Inside quotes, the colon does not end the parameters and the comma does not split the value,
  // so this is one entry. Outside them, the first colon starts the value, where a semicolon is
  // plain text.
  EXPECT_EQ(url.parameters[0].values, std::vector<std::string>{"a:b,c"});
  EXPECT_EQ(url.value, "https://example.com/a;b");
  EXPECT_EQ(unescapeText(card.properties[9].value), "first\nsecond, with comma");
}

TEST(ContentLines, ParameterValuesAreSplitAndLowerCased) {
  Card card = parseCard("BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;TYPE=\"WORK,voice\";TYPE=cell;PREF=1:+1\r\nEND:VCARD\r\n");
  // Unlike Parameter::values, parameterValues splits a quoted list at its commas and joins
  // repeated parameters, so "WORK,voice" and cell give three entries in the order of the line.
  EXPECT_EQ(card.properties[2].parameterValues("TYPE"), (std::vector<std::string>{"work", "voice", "cell"}));
  EXPECT_TRUE(card.properties[2].hasParameter("PREF"));
}

TEST(ContentLines, RefusesWhatIsNotOneCard) {
  const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  const std::string tail = "END:VCARD\r\n";
  struct Case {
    const char* why;
    std::string text;
  };
  // Most cases take a valid head and tail and break one rule between them. C3 28 is a lead byte
  // without its continuation byte, and C0 AF is a two-byte form of a one-byte character. The
  // control character's literal is split because \x01b would be read as a single escape. In the
  // last case the note alone has kMaxCardBytes, so the card exceeds the limit.
  const Case cases[] = {
    {"empty", ""},
    {"no BEGIN", "VERSION:3.0\r\nEND:VCARD\r\n"},
    {"no END", head + "FN:A\r\n"},
    {"two cards", head + tail + head + tail},
    {"no VERSION", "BEGIN:VCARD\r\nFN:A\r\n" + tail},
    {"two VERSIONs", head + "VERSION:3.0\r\n" + tail},
    {"version 2.1", "BEGIN:VCARD\r\nVERSION:2.1\r\n" + tail},
    {"not UTF-8", head + "FN:\xC3\x28\r\n" + tail},
    {"overlong UTF-8", head + "FN:\xC0\xAF\r\n" + tail},
    {"control character", head + "FN:a\x01" "b\r\n" + tail},
    {"bare CR inside a line", head + "FN:a\rb\r\n" + tail},
    {"unclosed quote", head + "TEL;TYPE=\"cell:+1\r\n" + tail},
    {"no colon", head + "FN\r\n" + tail},
    {"no name", head + ":value\r\n" + tail},
    {"bad name character", head + "F_N:a\r\n" + tail},
    {"continuation first", " BEGIN:VCARD\r\n"},
    {"blank line first", "\r\n" + head + tail},
    {"too large", head + "NOTE:" + std::string(kMaxCardBytes, 'a') + "\r\n" + tail},
  };
  for (const Case& c : cases) EXPECT_THROW(parseCard(c.text), ParseError) << c.why;
}

TEST(ContentLines, FoldsAtSeventyFiveOctetsWithoutSplittingCharacters) {
  // "NOTE:" and 60 letters take 65 octets, so the first fold falls among the two-byte characters;
  // three- and four-byte ones follow.
  const std::string values[] = {std::string(200, 'x'), std::string(60, 'a') + "ééééééééééééééééééé€€€€😀😀😀", "short"};
  for (const std::string& value : values) {
    Property p;
    p.name = "NOTE";
    p.value = value;
    std::string folded = formatProperty(p, "\r\n");
    std::size_t start = 0;
    while (start < folded.size()) {
      std::size_t end = folded.find("\r\n", start);
      // The last line needs its line end too. Going on with npos would wrap start around to 1 and
      // the loop would not end.
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 75u);
      EXPECT_TRUE(isValidUtf8(folded.substr(start, end - start))) << "a line ends inside a character";
      start = end + 2;
    }
    Card card = parseCard("BEGIN:VCARD\r\nVERSION:3.0\r\n" + folded + "END:VCARD\r\n");
    EXPECT_EQ(card.properties[2].value, value);
  }
}

TEST(ContentLines, WritesParameterValuesQuotedWhenTheyMustBe) {
  Property p;
  p.group = "item2";
  p.name = "URL";
  p.parameters = {{"TYPE", {"work"}}, {"X-SERVICE", {"a:b", "c,d"}}};
  p.value = "https://x";
  // Quotes are set per value and only where needed: work stays bare, while "a:b" and "c,d" are
  // quoted one by one with the separating comma outside.
  EXPECT_EQ(formatProperty(p, "\n"), "item2.URL;TYPE=work;X-SERVICE=\"a:b\",\"c,d\":https://x\n");
}

TEST(ContentLines, TextEscapesRoundTrip) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
    {"plain", "plain"},
    {"a,b;c", "a\\,b\\;c"},
    {"back\\slash", "back\\\\slash"},
    {"two\nlines", "two\\nlines"},
    {"crlf\r\nline", "crlf\\nline"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeText(c.text), c.escaped);
    // CR LF is escaped as a single \n, so this text alone comes back changed, with a bare LF.
    EXPECT_EQ(unescapeText(c.escaped), c.text == "crlf\r\nline" ? "crlf\nline" : c.text);
  }
  EXPECT_EQ(unescapeText("upper\\Nnewline"), "upper\nnewline");
  // The escaped semicolon does not split and keeps its backslash, and the empty piece between two
  // separators is kept, since components are known by their position.
  EXPECT_EQ(splitValue("a\\;b;c;;d", ';'), (std::vector<std::string>{"a\\;b", "c", "", "d"}));
}

}  // namespace
}  // namespace corvio::platform::vcard
