-- Opens the test session and, on the instrument of the track KESTRELBOX_TRACK:
--  * prints how Ardour describes each parameter named in KESTRELBOX_DESCRIBE (labels, comma
--    separated), one line each:
--      describe <label>|toggled=<bool>|enumeration=<bool>|integer=<bool>|lower=<n>|upper=<n>|format=<printf>
--    and how many of its parameters Ardour takes for switches, for choices, and renders with a
--    unit's format;
--  * fills the automation lane of the parameter labelled KESTRELBOX_LANE_LABEL with the points of
--    KESTRELBOX_LANE_POINTS ("sample=value", comma separated), sets the lane to play, and saves.
io.stdout:setvbuf ("no")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy audio backend")
assert (backend:set_sample_rate (tonumber (os.getenv ("KESTRELBOX_RATE"))) == 0, "the dummy backend refused the sample rate")
assert (backend:set_buffer_size (tonumber (os.getenv ("KESTRELBOX_PERIOD"))) == 0, "the dummy backend refused the period")

local session = load_session (os.getenv ("KESTRELBOX_SESSION_DIR"), os.getenv ("KESTRELBOX_SESSION_NAME"))
assert (session, "Ardour could not open the session")

-- Everything that holds a route stays inside this block, and is collected before the session
-- closes (see export.lua).
do
local track = Session:route_by_name (os.getenv ("KESTRELBOX_TRACK"))
assert (not track:isnil (), "the session has no track " .. os.getenv ("KESTRELBOX_TRACK"))
local instrument = track:the_instrument ()
assert (not instrument:isnil (), "the track has no instrument")
local automatable = instrument:to_automatable ()

local wanted = {}
for label in string.gmatch (os.getenv ("KESTRELBOX_DESCRIBE"), "[^,]+") do
    wanted[label] = true
end
local lane_label = os.getenv ("KESTRELBOX_LANE_LABEL")
local lane = nil
-- Among the plug-in's own parameters (Ardour names them "property-<URI>"; its ports are not
-- counted): how many are switches, choices, and other values rendered with a format (a unit).
local properties, switches, choices, formatted = 0, 0, 0, 0

for parameter in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (parameter, false)
    if not control:isnil () then
        local d = control:desc ()
        if string.find (control:name (), "^property%-") then
            properties = properties + 1
            if d.toggled then switches = switches + 1 end
            if d.enumeration then choices = choices + 1 end
            if not d.toggled and not d.enumeration and d.print_fmt ~= "" then formatted = formatted + 1 end
        end
        if wanted[d.label] then
            print (string.format ("describe %s|toggled=%s|enumeration=%s|integer=%s|lower=%g|upper=%g|format=%s",
                                  d.label, tostring (d.toggled), tostring (d.enumeration), tostring (d.integer_step),
                                  d.lower, d.upper, d.print_fmt))
        end
        if d.label == lane_label then
            lane = control
        end
    end
end
print (string.format ("properties %d switches %d choices %d formatted %d", properties, switches, choices, formatted))

assert (lane, "the instrument has no parameter labelled " .. lane_label)
local list = lane:alist ()
list:clear_list ()
for sample, value in string.gmatch (os.getenv ("KESTRELBOX_LANE_POINTS"), "(%d+)=([-%d.]+)") do
    list:add (Temporal.timepos_t (tonumber (sample)), tonumber (value), false, false)
end
assert (list:size () > 0, "the lane has no points")
lane:set_automation_state (ARDOUR.AutoState.Play)
print (string.format ("lane %s points %d", lane_label, list:size ()))
end
collectgarbage ("collect")

assert (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
close_session ()
print ("KESTRELBOX-DONE")
