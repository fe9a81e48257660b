/*
 * Names the properties to fetch for a contact and turns the fetched contact into a flat JSON row.
 * The two functions belong together: contactKeys must cover each property contactRow reads, and
 * both need the same notes value, because a contact carries only the properties it was fetched
 * with.
 */
#include "apple-apps/PimHelper/contact_rows.h"

namespace corvio::pim {
namespace {

using namespace platform::contacts;

// A missing label becomes an empty string, so a row has a label member either way.
std::string labelOf(const std::optional<std::string>& label) { return label ? *label : std::string(); }

// valueKey names the member that holds the value, which lets one loop serve phones, emails, URLs
// and relations.
json::Value labeledRows(const std::vector<Labeled<std::string>>& values, const char* valueKey) {
  json::Value rows = json::Value::array();
  for (const auto& v : values) rows.push_back(json::Value{{"label", labelOf(v.label)}, {valueKey, v.value}});
  return rows;
}

json::Value postalRows(const std::vector<Labeled<PostalAddress>>& addresses) {
  json::Value rows = json::Value::array();
  for (const auto& a : addresses) {
    rows.push_back(json::Value{{"label", labelOf(a.label)}, {"street", a.value.street}, {"city", a.value.city},
                               {"state", a.value.state}, {"postal_code", a.value.postalCode},
                               {"country", a.value.country}});
  }
  return rows;
}

// Parts that are not set are left out, so a birthday without a year gives only month and day.
json::Value birthdayRow(const Birthday& birthday) {
  json::Value row = json::Value::object();
  if (birthday.year) row["year"] = *birthday.year;
  if (birthday.month) row["month"] = *birthday.month;
  if (birthday.day) row["day"] = *birthday.day;
  return row;
}

}  // namespace

KeySet contactKeys(bool notes) {
  KeySet keys = {Key::Identifier, Key::GivenName, Key::FamilyName, Key::MiddleName, Key::Nickname,
                 Key::OrganizationName, Key::JobTitle, Key::DepartmentName, Key::PhoneNumbers,
                 Key::EmailAddresses, Key::PostalAddresses, Key::Birthday, Key::UrlAddresses, Key::Relations};
  // On macOS reading notes needs an entitlement, and a fetch that asks for this key without it
  // fails.
  if (notes) keys.insert(Key::Note);
  return keys;
}

json::Value contactRow(const Contact& c, bool notes) {
  json::Value row{{"id", c.identifier()},
                  {"given_name", c.givenName()},
                  {"family_name", c.familyName()},
                  {"middle_name", c.middleName()},
                  {"nickname", c.nickname()},
                  {"organization_name", c.organizationName()},
                  {"job_title", c.jobTitle()},
                  {"department_name", c.departmentName()},
                  {"phone_numbers", labeledRows(c.phoneNumbers(), "number")},
                  {"email_addresses", labeledRows(c.emailAddresses(), "email")},
                  {"url_addresses", labeledRows(c.urlAddresses(), "url")},
                  {"relations", labeledRows(c.relations(), "name")},
                  {"postal_addresses", postalRows(c.postalAddresses())},
                  {"note_available", notes}};
  // Without notes the member is absent rather than empty, and note_available tells the reader that
  // the note was not read.
  if (notes) row["note"] = c.note();
  if (c.birthday()) row["birthday"] = birthdayRow(*c.birthday());
  return row;
}

}  // namespace corvio::pim
