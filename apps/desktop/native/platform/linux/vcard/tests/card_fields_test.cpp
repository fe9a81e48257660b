/*
 * Checks the mapping between vCard text and ContactFields in both directions. Most tests follow
 * one path: parseCard turns text into a Card, readFields extracts the contact, applyFields or
 * newCard puts fields into a card, and serializeCard gives text that is parsed and read again. The
 * sample kCard is shared by the reading and editing tests, so altering one of its lines also
 * alters the expected values and the removed lines listed in them. Birthdays get a table of their
 * own, including a direct round trip through formatBirthday and readBirthday.
 */
#include <gtest/gtest.h>

#include "platform/linux/vcard/card_bday.h"
#include "platform/linux/vcard/card_fields.h"

namespace corvio::platform::contacts {
// Field by field, for the comparisons below (the store itself never compares whole contacts).
bool operator==(const ContactFields& a, const ContactFields& b) {
  // The lambda takes its argument by reference because std::tie keeps references to the members; a
  // by-value parameter would leave them dangling on return. A field left out of this list would
  // differ unnoticed in the whole-contact comparisons below.
  auto tie = [](const ContactFields& f) {
    return std::tie(f.givenName, f.familyName, f.middleName, f.nickname, f.organizationName, f.jobTitle,
                    f.departmentName, f.phoneNumbers, f.emailAddresses, f.urlAddresses, f.relations,
                    f.postalAddresses, f.birthday, f.note);
  };
  return tie(a) == tie(b);
}
}  // namespace corvio::platform::contacts

namespace corvio::platform::vcard {
namespace {

using contacts::Birthday;
using contacts::ContactFields;
using contacts::Key;
using contacts::KeySet;

// Fixed, so that the expected text can name the exact REV line a change must write.
const std::string kRev = "2026-12-13T10:00:00Z";

// A 3.0 card in the shape khard and CardDAV servers write, with properties the store never maps.
const std::string kCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "UID:card-1\r\n"
    "FN:Zoë Smith\r\n"
    "N:Smith;Zoë;Ann;Dr.;\r\n"
    "NICKNAME:Zo\r\n"
    "ORG:Acme\\, Inc.;Research;Lab 2\r\n"
    "TITLE:Chemist\r\n"
    "TEL;TYPE=CELL,VOICE,pref:+1 555-123-4567\r\n"
    "TEL;TYPE=WORK,FAX:030 1234\r\n"
    "item1.TEL:+44 20 7946 0000\r\n"
    "item1.X-ABLabel:boat\r\n"
    "TEL:112\r\n"
    "EMAIL;TYPE=INTERNET,HOME:zoe@example.com\r\n"
    "ADR;TYPE=WORK:;;1 Main St;Springfield;IL;62701;USA\r\n"
    "URL;TYPE=car:https://example.com\r\n"
    "RELATED;TYPE=spouse;VALUE=text:Sam\r\n"
    "BDAY:--0415\r\n"
    "NOTE:private\\nnote\r\n"
    "CATEGORIES:friends\r\n"
    "X-CUSTOM;X-P=1:kept\r\n"
    "REV:2020-01-01T00:00:00Z\r\n"
    "END:VCARD\r\n";

TEST(CardFields, ReadsEveryMappedField) {
  ContactFields f = readFields(parseCard(kCard));
  EXPECT_EQ(f.givenName, "Zoë");
  EXPECT_EQ(f.familyName, "Smith");
  EXPECT_EQ(f.middleName, "Ann");
  EXPECT_EQ(f.nickname, "Zo");
  EXPECT_EQ(f.organizationName, "Acme, Inc.");
  // ORG's second component is the department. The third, "Lab 2", reaches no field checked here,
  // but the department case below requires it to survive a rewrite.
  EXPECT_EQ(f.departmentName, "Research");
  EXPECT_EQ(f.jobTitle, "Chemist");
  using L = contacts::Labeled<std::string>;
  // Order follows the card. CELL wins over VOICE and pref, WORK with FAX becomes the single label
  // WorkFAX, the item1 group takes its label from its X-ABLabel line, and a TEL without a type has
  // no label.
  EXPECT_EQ(f.phoneNumbers, (std::vector<L>{{"_$!<Mobile>!$_", "+1 555-123-4567"},
                                            {"_$!<WorkFAX>!$_", "030 1234"},
                                            {"boat", "+44 20 7946 0000"},
                                            {std::nullopt, "112"}}));
  EXPECT_EQ(f.emailAddresses, (std::vector<L>{{"_$!<Home>!$_", "zoe@example.com"}}));
  EXPECT_EQ(f.urlAddresses, (std::vector<L>{{"car", "https://example.com"}}));
  EXPECT_EQ(f.relations, (std::vector<L>{{"_$!<Spouse>!$_", "Sam"}}));
  ASSERT_EQ(f.postalAddresses.size(), 1u);
  EXPECT_EQ(f.postalAddresses[0].label, "_$!<Work>!$_");
  EXPECT_EQ(f.postalAddresses[0].value, (contacts::PostalAddress{"1 Main St", "Springfield", "IL", "62701", "USA"}));
  EXPECT_EQ(f.birthday, (Birthday{std::nullopt, 4, 15}));
  EXPECT_EQ(f.note, "private\nnote");
  EXPECT_EQ(uidOf(parseCard(kCard)), "card-1");
}

TEST(CardFields, ReadsVersionFourForms) {
  // Differs from kCard in several ways at once: bare LF line ends, a quoted TYPE list whose
  // "voice" is passed over, a tel: prefix that must not stay in the number, and a time after the
  // date that is dropped.
  ContactFields f = readFields(parseCard(
      "BEGIN:VCARD\nVERSION:4.0\nFN:A\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-555-0100\n"
      "BDAY:19850412T000000\nEND:VCARD\n"));
  ASSERT_EQ(f.phoneNumbers.size(), 1u);
  EXPECT_EQ(f.phoneNumbers[0].label, "_$!<Work>!$_");
  EXPECT_EQ(f.phoneNumbers[0].value, "+1-555-0100");
  EXPECT_EQ(f.birthday, (Birthday{1985, 4, 12}));
}

// Changing one field rewrites only its own lines: every other line, the VERSION included, stays
// byte for byte, and REV is the only other line that changes.
TEST(CardFields, ChangingOneFieldKeepsEveryOtherLine) {
  struct Case {
    const char* why;
    Key key;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(ContactFields&);
    // Whole lines without their CRLF, spelled exactly as serialized, escapes included.
    std::vector<std::string> removed, added;
  };
  // A new given name touches two lines because FN repeats it; the expected FN still omits the
  // middle name Ann, as the old one did. Phone index 2 is the "boat" number, so its X-ABLabel line
  // must go with it. Clearing the department leaves an empty component between the semicolons,
  // which keeps "Lab 2" in third place.
  const Case cases[] = {
    {"job title", Key::JobTitle, [](ContactFields& f) { f.jobTitle = "Director; R&D"; }, {"TITLE:Chemist"},
     {"TITLE:Director\\; R&D"}},
    {"given name follows into FN", Key::GivenName, [](ContactFields& f) { f.givenName = "Zoe"; },
     {"FN:Zoë Smith", "N:Smith;Zoë;Ann;Dr.;"}, {"FN:Zoe Smith", "N:Smith;Zoe;Ann;Dr.;"}},
    {"one phone removed", Key::PhoneNumbers, [](ContactFields& f) { f.phoneNumbers.erase(f.phoneNumbers.begin() + 2); },
     {"item1.TEL:+44 20 7946 0000", "item1.X-ABLabel:boat"}, {}},
    {"one phone added", Key::PhoneNumbers, [](ContactFields& f) { f.phoneNumbers.push_back({"_$!<Home>!$_", "999"}); },
     {}, {"TEL;TYPE=home:999"}},
    {"department", Key::DepartmentName, [](ContactFields& f) { f.departmentName = ""; },
     {"ORG:Acme\\, Inc.;Research;Lab 2"}, {"ORG:Acme\\, Inc.;;Lab 2"}},
    {"birthday gets a year", Key::Birthday, [](ContactFields& f) { f.birthday = Birthday{1990, 4, 15}; },
     {"BDAY:--0415"}, {"BDAY:1990-04-15"}},
    {"note removed", Key::Note, [](ContactFields& f) { f.note.clear(); }, {"NOTE:private\\nnote"}, {}},
  };
  for (const Case& c : cases) {
    // Parsed afresh for each case, so one change never carries over into the next.
    Card card = parseCard(kCard);
    ContactFields wanted = readFields(card);
    c.change(wanted);
    ASSERT_TRUE(applyFields(card, {c.key}, wanted, kRev)) << c.why;
    std::string text = serializeCard(card);
    EXPECT_EQ(readFields(parseCard(text)), wanted) << c.why;
    std::string expected = kCard;
    // The 2 covers the CRLF. A removed line that kCard does not contain makes find return npos and
    // erase throw std::out_of_range, so a misspelled entry cannot pass silently.
    for (const std::string& line : c.removed) expected.erase(expected.find(line + "\r\n"), line.size() + 2);
    // 24 is the length of the old REV line: 4 for "REV:" and 20 for the timestamp.
    expected.replace(expected.find("REV:2020-01-01T00:00:00Z"), 24, "REV:" + kRev);
    // Removed lines are gone and added ones present; comparing without them shows the rest kept.
    std::string rest = text;
    for (const std::string& line : c.added) {
      std::size_t at = rest.find(line + "\r\n");
      ASSERT_NE(at, std::string::npos) << c.why << ": " << line;
      // Added lines are cut out wherever they stand, so their position is not checked, only their
      // presence and the order of the remaining lines.
      rest.erase(at, line.size() + 2);
    }
    EXPECT_EQ(rest, expected) << c.why;
  }
}

TEST(CardFields, UnchangedFieldsWriteNothingAndTheNoteSurvivesWithoutItsKey) {
  Card card = parseCard(kCard);
  ContactFields same = readFields(card);
  // Naming a key is not enough to cause a write: the values are equal, so the result is false and
  // even REV keeps its old date, as the byte comparison after it shows.
  EXPECT_FALSE(applyFields(card, {Key::GivenName, Key::PhoneNumbers, Key::Note}, same, kRev));
  EXPECT_EQ(serializeCard(card), kCard);
  // A caller without the note key carries an empty note; the card's NOTE stays.
  ContactFields withoutNote = same;
  withoutNote.note.clear();
  withoutNote.jobTitle = "Boss";
  ASSERT_TRUE(applyFields(card, {Key::JobTitle}, withoutNote, kRev));
  EXPECT_EQ(readFields(parseCard(serializeCard(card))).note, "private\nnote");
}

TEST(CardFields, EveryLabelTravelsBothWays) {
  // The labels are deliberately not matched to the property: a Spouse phone or a Pager address
  // must come back too. The custom one holds a comma, a semicolon and a backslash, which all have
  // a meaning in vCard text.
  const std::optional<std::string> labels[] = {std::nullopt, "_$!<Mobile>!$_", "_$!<Home>!$_", "_$!<Work>!$_",
                                               "_$!<Main>!$_", "_$!<HomeFAX>!$_", "_$!<WorkFAX>!$_", "_$!<OtherFAX>!$_",
                                               "_$!<Pager>!$_", "_$!<Other>!$_", "iPhone", "_$!<HomePage>!$_",
                                               "my own, label; with \\ specials", "_$!<Spouse>!$_"};
  ContactFields fields;
  fields.givenName = "A";
  // Values repeat within each list, so only label and order tell the 14 entries apart; merging
  // equal values or reordering them would fail the comparison.
  for (const auto& label : labels) {
    fields.phoneNumbers.push_back({label, "1"});
    fields.emailAddresses.push_back({label, "a@b"});
    fields.urlAddresses.push_back({label, "https://x"});
    fields.relations.push_back({label, "Sam"});
    fields.postalAddresses.push_back({label, {"s", "c", "st", "p", "co"}});
  }
  Card card = newCard("uid-1", fields, kRev);
  Card back = parseCard(serializeCard(card));
  EXPECT_EQ(readFields(back), fields);
  EXPECT_EQ(back.version(), "3.0");
  EXPECT_EQ(uidOf(back), "uid-1");
}

TEST(CardFields, NewCardsCarryEveryFieldAndTheRequiredLines) {
  ContactFields f;
  f.givenName = "Zoë";
  // The semicolon also separates N's components, so unescaped it would push "Jr" into the next
  // one.
  f.familyName = "O'Brien; Jr";
  f.middleName = "M";
  f.nickname = "Z, the first";
  f.organizationName = "Acme";
  f.departmentName = "R&D";
  f.jobTitle = "CTO";
  f.note = "multi\nline, note";
  // 29 February without a year has to be accepted, as no year is there to rule it out.
  f.birthday = Birthday{std::nullopt, 2, 29};
  Card card = newCard("u", f, kRev);
  std::string text = serializeCard(card);
  EXPECT_EQ(readFields(parseCard(text)), f);
  // The leading CRLF ties a match to the start of a line. FN is expected as given, middle and
  // family name, and the REV pattern stops at the colon, leaving its value unchecked.
  for (const char* line : {"BEGIN:VCARD\r\nVERSION:3.0\r\n", "\r\nFN:Zoë M O'Brien\\; Jr\r\n", "\r\nREV:" , "\r\nEND:VCARD\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // An empty contact still gets an FN line, with an empty value, since vCard 3.0 requires the
  // property.
  EXPECT_NE(serializeCard(newCard("u", ContactFields{}, kRev)).find("\r\nFN:\r\n"), std::string::npos);
}

TEST(CardFields, RefusesMappedPropertiesInOtherEncodings) {
  const char* cards[] = {
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN;ENCODING=QUOTED-PRINTABLE:=C3=A9;;;;\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;CHARSET=ISO-8859-1:1\r\nEND:VCARD\r\n",
  };
  // The table holds one unsupported encoding and one unsupported charset; either must raise
  // ParseError rather than hand out undecoded text as a name or number.
  for (const char* text : cards) EXPECT_THROW(readFields(parseCard(text)), ParseError) << text;
  // An encoded photo is not mapped and does not matter.
  EXPECT_NO_THROW(readFields(parseCard("BEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=b:AAAA\r\nEND:VCARD\r\n")));
}

TEST(CardFields, BirthdaysInEveryForm) {
  struct Case {
    std::string line;
    std::optional<Birthday> birthday;
  };
  // An unreadable date gives no birthday at all instead of an error: month 13 discards the year
  // and day too. With X-APPLE-OMIT-YEAR=1604 the year 1604 is dropped because it equals the
  // parameter; when the parameter is too long to be a number it is ignored, and 1604 stays as a
  // real year.
  const Case cases[] = {
    {"BDAY:1990-04-15", Birthday{1990, 4, 15}},
    {"BDAY:19900415", Birthday{1990, 4, 15}},
    {"BDAY:1990-04-15T08:00:00Z", Birthday{1990, 4, 15}},
    {"BDAY:--0415", Birthday{std::nullopt, 4, 15}},
    {"BDAY:--04-15", Birthday{std::nullopt, 4, 15}},
    {"BDAY:--04", Birthday{std::nullopt, 4, std::nullopt}},
    {"BDAY:---15", Birthday{std::nullopt, std::nullopt, 15}},
    {"BDAY:1990-04", Birthday{1990, 4, std::nullopt}},
    {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-04-15", Birthday{std::nullopt, 4, 15}},
    {"BDAY;VALUE=text:circa 1800", std::nullopt},
    {"BDAY:1990-13-01", std::nullopt},
    {"BDAY:soon", std::nullopt},
    // Runs of digits longer than a number holds are unreadable, not a crash.
    {"BDAY:---2222222222222222222222222222220415", std::nullopt},
    {"BDAY;X-APPLE-OMIT-YEAR=99999999999999999999:1604-04-15", Birthday{1604, 4, 15}},
  };
  for (const Case& c : cases) {
    Card card = parseCard("BEGIN:VCARD\r\nVERSION:4.0\r\n" + c.line + "\r\nEND:VCARD\r\n");
    EXPECT_EQ(readFields(card).birthday, c.birthday) << c.line;
  }
  for (const char* version : {"3.0", "4.0"}) {
    for (const Birthday& b : {Birthday{1990, 4, 15}, Birthday{std::nullopt, 4, 15}, Birthday{1990, 4, std::nullopt},
                              Birthday{std::nullopt, 4, std::nullopt}}) {
      Property p;
      p.name = "BDAY";
      // Only the value is set, without parameters, so a missing year or day must be recognizable
      // from the text alone in both versions.
      p.value = formatBirthday(b, version);
      EXPECT_EQ(readBirthday(p), b) << version << " " << p.value;
    }
  }
}

}  // namespace
}  // namespace corvio::platform::vcard
