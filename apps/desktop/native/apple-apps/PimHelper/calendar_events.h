#pragma once
// The steps every event write shares: which stored event (or occurrence) a request names, which
// span of a series it affects, and the request's fields applied to an event, each check in the
// order that decides which error a request with several faults gets.
#include "platform/calendar_store.h"
#include "platform/json.h"

namespace corvio::pim {

namespace calendar = platform::calendar;

// The event named by "event_id"; for a repeating event (or whenever "occurrence_date" is given)
// the one occurrence that "occurrence_date" selects, read in the event's own zone.
calendar::Event selectedEvent(calendar::CalendarStore& store, const json::Value& arguments);

// "span" when it is a string, else "this_event".
calendar::Span span(const json::Value& arguments);

// The span's name, as the request's "span" member selects it.
const char* spanName(calendar::Span span);

// Validates the request's fields and sets them on event; rejects before anything is set on the
// store. create: a new event (title and both dates required, default calendar when none named).
void applyEvent(calendar::Event& event, const json::Value& arguments, bool create, calendar::CalendarStore& store);

}  // namespace corvio::pim
