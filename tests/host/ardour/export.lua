-- Opens the test session and exports, for each entry of KESTRELBOX_EXPORTS
-- ("file:track:pair", comma separated), that track alone from the session start for
-- KESTRELBOX_SECONDS, with the track's output pair number <pair> (0 = its first two outputs)
-- connected to the master bus. Saves the session afterwards when KESTRELBOX_SAVE is 1.
io.stdout:setvbuf ("no")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy audio backend")
assert (backend:set_sample_rate (tonumber (os.getenv ("KESTRELBOX_RATE"))) == 0, "the dummy backend refused the sample rate")
assert (backend:set_buffer_size (tonumber (os.getenv ("KESTRELBOX_PERIOD"))) == 0, "the dummy backend refused the period")

local t0 = ARDOUR.LuaAPI.monotonic_time ()
local session = load_session (os.getenv ("KESTRELBOX_SESSION_DIR"), os.getenv ("KESTRELBOX_SESSION_NAME"))
assert (session, "Ardour could not open the session")
print (string.format ("open the session %.1f ms", (ARDOUR.LuaAPI.monotonic_time () - t0) / 1000))

-- Everything that holds a route stays inside this block, and is collected before the session
-- closes: a route Lua still holds when the interpreter exits is destroyed after its session.
do
local rate = Session:nominal_sample_rate ()
local samples = math.floor (tonumber (os.getenv ("KESTRELBOX_SECONDS")) * rate)
local folder = os.getenv ("KESTRELBOX_FOLDER")
local preset = os.getenv ("KESTRELBOX_EXPORT_PRESET")
local master = Session:master_out ()

local function connect_pair (track, pair)
    local out = track:output ()
    for i = 0, out:n_ports ():n_audio () - 1 do
        out:audio (i):disconnect_all ()
    end
    assert (out:n_ports ():n_audio () >= 2 * pair + 2, track:name () .. " has no output pair " .. pair)
    for c = 0, 1 do
        local port = out:audio (2 * pair + c)
        assert (out:connect (port, master:input ():audio (c):name (), nil) == 0,
                "cannot connect " .. port:name ())
    end
end

for entry in string.gmatch (os.getenv ("KESTRELBOX_EXPORTS"), "[^,]+") do
    local file, name, pair = string.match (entry, "^([^:]+):([^:]+):(%d+)$")
    local target = Session:route_by_name (name)
    assert (not target:isnil (), "the session has no track " .. name)
    for t in Session:get_tracks ():iter () do
        t:mute_control ():set_value (t:name () == name and 0 or 1, PBD.GroupControlDisposition.NoGroup)
    end
    connect_pair (target, tonumber (pair))

    local export = Session:simple_export ()
    export:set_name (file)
    export:set_folder (folder)
    export:set_range (0, samples)
    assert (export:set_preset (preset), "Ardour does not know the test's export preset")
    assert (export:check_outputs (), "Ardour has nothing to export")
    assert (export:run_export (), "Ardour could not export " .. name)
    print ("exported " .. file)
end
end
collectgarbage ("collect")

if os.getenv ("KESTRELBOX_SAVE") == "1" then
    assert (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
end
close_session ()
print ("KESTRELBOX-DONE")
