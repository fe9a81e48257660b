'use strict';
// The tool catalogue: every schema is valid JSON Schema (draft 2020-12), the naming rule and hints
// hold, and per tool a minimal and a full argument object that the schema accepts get past the
// helper's argument checks, while wrong types that the schema rejects are refused by the helper.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const Ajv2020 = require('ajv/dist/2020').default;
const addFormats = require('ajv-formats');
const { catalogue, connect, grantEverything, platformRoot } = require('./support.js');

// strictRequired and strictTypes ask for a style (properties restated beside every "required",
// "type" beside every keyword); the rest of strict mode (unknown keywords, ...) stays on.
const ajv = new Ajv2020({ strict: true, strictRequired: false, strictTypes: false, allErrors: true });
addFormats(ajv);
const validators = new Map(catalogue.tools.map((tool) => [tool.name, ajv.compile(tool.inputSchema)]));

// Codes with which the helpers refuse an argument's type or shape.
const REFUSALS = new Set(['invalid_arguments', 'apple_invalid_arguments', 'apple_message_text_invalid',
  'invalid_time_zone', 'invalid_date', 'ambiguous_date', 'invalid_recurrence']);
const PREFIX = { 'pim-helper': 'pim', 'geo-helper': 'geo', 'msgtext-helper': 'msgtext', 'music-helper': 'music' };

test('every schema is a valid draft 2020-12 object schema', () => {
  for (const tool of catalogue.tools) {
    assert.equal(ajv.validateSchema(tool.inputSchema), true, `${tool.name}: ${ajv.errorsText(ajv.errors)}`);
    assert.equal(tool.inputSchema.type, 'object', tool.name);
  }
});

test('names follow the naming rule and hints are complete', () => {
  const helpers = new Set(Object.keys(PREFIX));
  const names = catalogue.tools.map((tool) => tool.name);
  assert.equal(new Set(names).size, names.length, 'names are unique');
  for (const tool of catalogue.tools) {
    assert.ok(helpers.has(tool.helper), tool.name);
    if (tool.helper_tool === null) {
      assert.ok(tool.name.startsWith(`${PREFIX[tool.helper]}_`), `${tool.name}: a helper without tool names gets its prefix`);
    } else if (['status', 'request_permission'].includes(tool.helper_tool)) {
      assert.equal(tool.name, `${PREFIX[tool.helper]}_${tool.helper_tool}`, 'shared names get the helper prefix');
    } else {
      assert.equal(tool.name, tool.helper_tool, 'other tools keep the helper\'s own name');
    }
    assert.ok(tool.title && tool.description.length > 40, tool.name);
    const { readOnlyHint, destructiveHint, idempotentHint } = tool.annotations;
    for (const hint of [readOnlyHint, destructiveHint, idempotentHint]) assert.equal(typeof hint, 'boolean', tool.name);
    assert.equal(destructiveHint, tool.name.endsWith('_delete'), `${tool.name}: only deletes are destructive`);
    if (readOnlyHint) assert.equal(idempotentHint, true, tool.name);
  }
});

// Monday 6 May 2024, in the tests' zone (Europe/Berlin).
const at = (time) => `2024-05-06T${time}`;
const RECURRENCE = { frequency: 'weekly', interval: 1, days_of_week: ['Monday'], occurrence_count: 4 };

// Per tool: minimal and full arguments (from the ids set up first) and [wrong arguments, code].
function table(ids) {
  const event = { title: 'Review', start_date: at('09:00:00'), end_date: at('10:00:00') };
  return {
    pim_status: { minimal: {}, full: {}, wrong: [] },
    pim_request_permission: { minimal: { permission: 'contacts' }, full: { permission: 'calendar' },
      wrong: [[{ permission: true }, 'invalid_arguments']] },
    calendar_convert: {
      minimal: { calendar_identifier: 'hebrew', date: '2024-05-01' },
      full: { calendar_identifier: 'islamicCivil', date: '2024-05-01T10:00:00+02:00' },
      wrong: [[{ calendar_identifier: 'hebrew', date: 20240501 }, 'invalid_arguments'],
        [{ calendar_identifier: 1, date: '2024-05-01' }, 'invalid_arguments']] },
    calendar_info: {
      minimal: { type: 'calendars' },
      full: { type: 'events', calendar_type: 'birthday', start_date: '2024-05-01', end_date: '2024-06-01T00:00:00Z', calendar_ids: [ids.calendar] },
      wrong: [[{ type: 1 }, 'invalid_arguments'], [{ type: 'events', start_date: 1, end_date: '2024-06-01' }, 'invalid_arguments']] },
    calendar_invitation_inspect: {
      minimal: { event_id: ids.inspected, calendar_id: ids.calendar },
      full: { event_id: ids.inspected, occurrence_date: '2024-05-06', calendar_id: ids.calendar },
      wrong: [[{ event_id: 1, calendar_id: ids.calendar }, 'invalid_arguments'],
        [{ event_id: ids.inspected, calendar_id: 7 }, 'invalid_arguments']] },
    calendar_event_create: {
      minimal: event,
      full: { ...event, calendar_id: ids.calendar, span: 'this_event', all_day: false, time_zone: 'Europe/Berlin',
        location: 'Room 1', notes: 'Bring the draft', url: 'https://example.com/review', alarms: [0, 15], recurrence: RECURRENCE },
      wrong: [[{ ...event, title: 5 }, 'invalid_arguments'], [{ ...event, time_zone: 5 }, 'invalid_time_zone'],
        [{ ...event, alarms: '10' }, 'invalid_arguments'], [{ ...event, alarms: [true] }, 'invalid_arguments'],
        [{ ...event, recurrence: { frequency: 'weekly', interval: '2' } }, 'invalid_arguments'],
        [{ ...event, recurrence: { frequency: 7 } }, 'invalid_arguments'],
        [{ ...event, recurrence: { frequency: 'weekly', days_of_week: 'monday' } }, 'invalid_recurrence'],
        [{ ...event, recurrence: { frequency: 'monthly', days_of_month: ['1'] } }, 'invalid_recurrence']] },
    calendar_event_update: {
      minimal: { event_id: ids.updated },
      full: { event_id: ids.updated, occurrence_date: '2024-05-06', span: 'future_events', calendar_id: ids.calendar,
        title: 'Renamed', start_date: at('10:00:00'), end_date: at('11:00:00'), all_day: false, time_zone: 'Europe/Berlin',
        location: '', notes: '', url: '', alarms: [], recurrence: { ...RECURRENCE, occurrence_count: undefined, end_date: '2024-12-31' } },
      wrong: [[{ event_id: 5 }, 'invalid_arguments'], [{ event_id: ids.updated, title: 5 }, 'invalid_arguments'],
        [{ event_id: ids.updated, alarms: {} }, 'invalid_arguments'], [{ event_id: ids.updated, occurrence_date: 20240506 }, 'invalid_arguments']] },
    calendar_event_delete: {
      minimal: { event_id: ids.deleted[0] },
      full: { event_id: ids.deleted[1], occurrence_date: '2024-05-06', span: 'this_event' },
      wrong: [[{ event_id: 5 }, 'invalid_arguments'], [{ event_id: ['x'] }, 'invalid_arguments']] },
    reminder_info: {
      minimal: { type: 'lists' },
      full: { type: 'reminders', list_id: ids.list, due_from: '2024-05-01', due_to: '2024-06-01T00:00:00Z', completed: false },
      wrong: [[{ type: true }, 'invalid_arguments']] },
    reminder_list_create: { minimal: { title: 'Groceries' }, full: { title: 'Errands', color: 'Blue' },
      wrong: [[{ title: 5 }, 'invalid_arguments']] },
    reminder_list_update: {
      minimal: { list_id: ids.lists[0] }, full: { list_id: ids.lists[0], title: 'Renamed', color: '#1A2b3C' },
      wrong: [[{ list_id: 5 }, 'invalid_arguments'], [{ list_id: ids.lists[0], title: 5 }, 'invalid_arguments']] },
    reminder_list_delete: {
      minimal: { list_id: ids.lists[1] }, full: { list_id: ids.lists[2], confirm: true, reason: 'Done with it' },
      wrong: [[{ list_id: 5 }, 'invalid_arguments']] },
    reminder_create: {
      minimal: { title: 'Call Ana' },
      full: { list_id: ids.list, title: 'Water plants', notes: 'Balcony too', priority: 1, completed: false,
        due_date: at('09:00:00'), enable_alarm: true, recurrence: { frequency: 'daily', interval: 2, occurrence_count: 3 } },
      wrong: [[{ title: 5 }, 'invalid_arguments'], [{ title: 'Call', priority: '1' }, 'invalid_arguments'],
        [{ title: 'Call', priority: 2.5 }, 'invalid_arguments']] },
    reminder_update: {
      minimal: { reminder_id: ids.reminders[0] },
      full: { reminder_id: ids.reminders[0], list_id: ids.list, title: 'Call Ana back', notes: '', priority: 9, completed: true,
        due_date: '2024-05-07', enable_alarm: false, recurrence: { frequency: 'none' } },
      wrong: [[{ reminder_id: 5 }, 'invalid_arguments'], [{ reminder_id: ids.reminders[0], priority: true }, 'invalid_arguments']] },
    reminder_delete: { minimal: { reminder_id: ids.reminders[1] }, full: { reminder_id: ids.reminders[2] },
      wrong: [[{ reminder_id: 5 }, 'invalid_arguments']] },
    contacts_search: { minimal: { query: 'Ana' }, full: { query: 'Ana', limit: 100 },
      wrong: [[{ query: 5 }, 'invalid_arguments'], [{ query: 'Ana', limit: '5' }, 'invalid_arguments']] },
    contacts_get_details: { minimal: { contact_id: ids.contacts[0] }, full: { contact_id: ids.contacts[0] },
      wrong: [[{ contact_id: 5 }, 'invalid_arguments']] },
    contacts_create: {
      minimal: {},
      full: { given_name: 'Ana', family_name: 'Lima', organization_name: 'Corvio', job_title: 'Pilot', note: 'Met in Porto',
        phone_numbers: [{ label: '_$!<Mobile>!$_', number: '+351 21 000 0000' }], email_addresses: [{ email: 'ana@example.com' }] },
      wrong: [[{ phone_numbers: [{ number: 5 }] }, 'invalid_arguments'], [{ email_addresses: [{ email: ['a@b'] }] }, 'invalid_arguments']] },
    contacts_update: {
      minimal: { contact_id: ids.contacts[0] },
      full: { contact_id: ids.contacts[0], given_name: 'Ana', family_name: 'Lima', organization_name: '', job_title: '', note: '',
        phone_numbers: [], email_addresses: [{ label: 'work', email: 'ana@corvio.example' }] },
      wrong: [[{ contact_id: 5 }, 'invalid_arguments'], [{ contact_id: ids.contacts[0], phone_numbers: [{ number: 1 }] }, 'invalid_arguments']] },
    contacts_delete: { minimal: { contact_id: ids.contacts[1] }, full: { contact_id: ids.contacts[2] },
      wrong: [[{ contact_id: 5 }, 'invalid_arguments']] },
    geo_status: { minimal: {}, full: {}, wrong: [] },
    geo_request_permission: { minimal: { permission: 'location' }, full: { permission: 'location' },
      wrong: [[{ permission: 5 }, 'invalid_arguments']] },
    location_search: {
      minimal: { type: 'search', query: 'cafe' },
      full: { type: 'nearby', query: 'cafe', limit: 30, radius: 2000, latitude: 52.52, longitude: 13.4 },
      wrong: [[{ type: 5, query: 'cafe' }, 'invalid_arguments'], [{ type: 'search', query: 5 }, 'invalid_arguments'],
        [{ type: 'search', query: 'cafe', limit: '5' }, 'invalid_arguments'], [{ type: 'search', query: 'cafe', radius: true }, 'invalid_arguments'],
        [{ type: 'nearby', query: 'cafe', latitude: '52.5', longitude: 13.4 }, 'invalid_arguments']] },
    location_geocode: {
      minimal: { direction: 'coords_to_address', latitude: 52.5171, longitude: 13.3887 },
      full: { direction: 'address_to_coords', address: 'Unter den Linden 42, Berlin', region: 'de', latitude: 52.5, longitude: 13.4 },
      wrong: [[{ direction: 5 }, 'invalid_arguments'], [{ direction: 'address_to_coords', address: 5 }, 'invalid_arguments'],
        [{ direction: 'address_to_coords', address: 'Lyon', region: 33 }, 'invalid_arguments'],
        [{ direction: 'coords_to_address', latitude: '52', longitude: 13 }, 'invalid_arguments']] },
    location_route: {
      minimal: { origin: 'Café Einstein', destination: 'Café Einstein' },
      full: { straight_line_only: true, transport_type: 'walking', origin: 'a', destination: 'b',
        lat1: 48.8566, lng1: 2.3522, lat2: 40.7128, lng2: -74.006, unit: 'miles' },
      wrong: [[{ straight_line_only: 'yes', origin: 'a', destination: 'b' }, 'invalid_arguments'],
        [{ straight_line_only: true, lat1: '1', lng1: 2, lat2: 3, lng2: 4 }, 'invalid_arguments'],
        [{ straight_line_only: true, lat1: 1, lng1: 2, lat2: 3, lng2: 4, unit: 5 }, 'invalid_arguments'],
        [{ origin: 5, destination: 'b' }, 'invalid_arguments'], [{ transport_type: 1, origin: 'a', destination: 'b' }, 'invalid_arguments']] },
    location_current: { minimal: {}, full: { include_address: true }, wrong: [[{ include_address: 1 }, 'invalid_arguments']] },
    weather_get: {
      minimal: {},
      full: { location: '52.52, 13.40', granularity: 'hourly', start_date: ids.hour, end_date: ids.hour },
      wrong: [[{ granularity: 5 }, 'invalid_arguments'], [{ location: 5 }, 'invalid_arguments'],
        [{ location: '52.52, 13.40', start_date: 20240506 }, 'invalid_arguments']] },
    msgtext_batch: {
      minimal: { records: [] },
      full: { records: [{ guid: 'a', hex: '00' }, { guid: 'b', hex: 'AbCd' }] },
      wrong: [[{ records: 'x' }, 'apple_message_text_invalid'], [{ records: [{ guid: 5, hex: '' }] }, 'apple_message_text_invalid'],
        [{ records: [{ guid: 'a', hex: 5 }] }, 'apple_message_text_invalid'], [{ records: [7] }, 'apple_message_text_invalid']] },
    music_status: { minimal: {}, full: {}, wrong: [] },
    music_request_permission: { minimal: { permission: 'music' }, full: { permission: 'music' },
      wrong: [[{ permission: 5 }, 'apple_music_entitlement_required']] },
    music_search: { minimal: { query: 'blue' }, full: { query: 'blue', type: 'songs', limit: 100 },
      wrong: [[{ query: 5 }, 'apple_invalid_arguments'], [{ query: 'blue', limit: 0.0 }, 'apple_invalid_arguments']] },
  };
}

function schemaProperties(schema) {
  return Object.entries(schema.properties).filter(([, property]) => !property.not).map(([name]) => name);
}

test('per tool: accepted arguments get past the helper, wrong types are refused by both', async (t) => {
  const { env, platform } = platformRoot(t);
  grantEverything(platform);
  platform('entitlement', 'com.apple.developer.contacts.notes', 'true');
  const { client } = await connect(t, env);
  const call = async (name, args) => (await client.callTool({ name, arguments: args })).structuredContent;
  const output = async (name, args) => {
    const reply = await call(name, args);
    assert.ok(reply.output, `${name} setup: ${JSON.stringify(reply)}`);
    return reply.output;
  };

  const calendar = (await output('calendar_info', { type: 'calendars' })).calendars[0].id;
  const newEvent = async (title) => (await output('calendar_event_create', {
    title, start_date: at('09:00:00'), end_date: at('10:00:00') })).event.id;
  const list = (await output('reminder_info', { type: 'lists' })).lists[0].id;
  const newList = async (title) => (await output('reminder_list_create', { title })).id;
  const newReminder = async (title) => (await output('reminder_create', { title, list_id: list })).id;
  const newContact = async (given_name) => (await output('contacts_create', { given_name })).id;
  const nextHour = new Date(Math.ceil(Date.now() / 3600000) * 3600000 + 3600000).toISOString().replace('.000Z', 'Z');
  const ids = {
    calendar, list, hour: nextHour,
    inspected: await newEvent('Inspected'), updated: await newEvent('Updated'),
    deleted: [await newEvent('Gone 1'), await newEvent('Gone 2')],
    lists: [await newList('One'), await newList('Two'), await newList('Three')],
    reminders: [await newReminder('R1'), await newReminder('R2'), await newReminder('R3')],
    contacts: [await newContact('Ana'), await newContact('Bo'), await newContact('Cy')],
  };
  await output('reminder_create', { title: 'Keeps list Three nonempty', list_id: ids.lists[2] });

  const cases = table(ids);
  assert.deepEqual(Object.keys(cases).sort(), catalogue.tools.map((tool) => tool.name).sort(), 'one row per tool');
  // Wrong arguments go between the two accepted objects: the full update turns its event into a
  // series, which would make the wrong ones fail for want of occurrence_date instead.
  for (const tool of catalogue.tools) {
    const { minimal, wrong } = cases[tool.name];
    const full = JSON.parse(JSON.stringify(cases[tool.name].full));
    const validate = validators.get(tool.name);
    assert.deepEqual(Object.keys(full).sort(), schemaProperties(tool.inputSchema).sort(), `${tool.name}: the full object sets every member`);
    const accepted = async (label, args) => {
      assert.equal(validate(args), true, `${tool.name} ${label}: ${ajv.errorsText(validate.errors)}`);
      const reply = await call(tool.name, args);
      assert.ok(!REFUSALS.has(reply.error?.code), `${tool.name} ${label} was refused: ${JSON.stringify(reply.error)}`);
    };
    await accepted('minimal', minimal);
    for (const [args, expected] of wrong) {
      assert.equal(validate(args), false, `${tool.name} schema accepts ${JSON.stringify(args)}`);
      const reply = await call(tool.name, args);
      assert.equal(reply.error?.code, expected, `${tool.name} ${JSON.stringify(args)}: ${JSON.stringify(reply)}`);
    }
    await accepted('full', full);
  }
});
