-- Creates the test session: one MIDI track per entry of KESTRELBOX_TRACKS
-- ("name:format:strict|loose", comma separated), each with the instrument inserted as Ardour
-- inserts an instrument on a new MIDI track, then saves it. Also times a bare instantiation
-- of each format's plug-in.
io.stdout:setvbuf ("no")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy audio backend")
assert (backend:set_sample_rate (tonumber (os.getenv ("KESTRELBOX_RATE"))) == 0, "the dummy backend refused the sample rate")
assert (backend:set_buffer_size (tonumber (os.getenv ("KESTRELBOX_PERIOD"))) == 0, "the dummy backend refused the period")

local session = create_session (os.getenv ("KESTRELBOX_SESSION_DIR"), os.getenv ("KESTRELBOX_SESSION_NAME"),
                                tonumber (os.getenv ("KESTRELBOX_RATE")))
assert (session, "Ardour could not create the session")

local formats = {
    lv2  = { type = ARDOUR.PluginType.LV2,  id = "https://kestrelbox.org/plugins/kestrelbox" },
    vst3 = { type = ARDOUR.PluginType.VST3, id = "Kestrelbox" },
}

for name, f in pairs (formats) do
    f.info = ARDOUR.LuaAPI.new_plugin_info (f.id, f.type)
    assert (not f.info:isnil (), "Ardour does not see the " .. name .. " plug-in")
    local t0 = ARDOUR.LuaAPI.monotonic_time ()
    local p = ARDOUR.LuaAPI.new_plugin (Session, f.info.unique_id, f.type, "")
    local t1 = ARDOUR.LuaAPI.monotonic_time ()
    assert (not p:isnil (), "Ardour could not instantiate the " .. name .. " plug-in")
    print (string.format ("instantiate %s %.1f ms", name, (t1 - t0) / 1000))
    p = nil
end
collectgarbage ()

local midi, audio = ARDOUR.DataType ("midi"), ARDOUR.DataType ("audio")
for entry in string.gmatch (os.getenv ("KESTRELBOX_TRACKS"), "[^,]+") do
    local name, format, io_mode = string.match (entry, "^([^:]+):([^:]+):([^:]+)$")
    local strict = io_mode == "strict"
    local t0 = ARDOUR.LuaAPI.monotonic_time ()
    local tl = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (audio, 2), strict,
                                       formats[format].info, nil, nil, 1, name,
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local t1 = ARDOUR.LuaAPI.monotonic_time ()
    assert (tl:size () == 1, "Ardour did not add the track " .. name)
    local track = tl:front ()
    assert (not track:the_instrument ():isnil (), "the track " .. name .. " has no instrument")
    if not strict then
        -- With as many outputs as the instrument has, Ardour pans the channels across all of
        -- them (VBAP); each output must carry its own channel instead.
        track:panner_shell ():set_bypassed (true)
    end
    print (string.format ("track %s %s strict-io=%s outputs=%d (%.1f ms with its instrument)", name, format,
                          tostring (track:strict_io ()), track:n_outputs ():n_audio (), (t1 - t0) / 1000))
end

assert (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
close_session ()
print ("KESTRELBOX-DONE")
