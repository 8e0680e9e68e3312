-- Opens the test session and closes it again. Prints Ardour's limit of automatable parameters per
-- plug-in in force (its "limit-n-automatables" preference); what Ardour reports while opening
-- goes to the output as usual.
io.stdout:setvbuf ("no")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy audio backend")
assert (backend:set_sample_rate (tonumber (os.getenv ("KESTRELBOX_RATE"))) == 0, "the dummy backend refused the sample rate")

print ("limit-n-automatables " .. ARDOUR.config ():get_limit_n_automatables ())

local session = load_session (os.getenv ("KESTRELBOX_SESSION_DIR"), os.getenv ("KESTRELBOX_SESSION_NAME"))
assert (session, "Ardour could not open the session")
close_session ()
print ("KESTRELBOX-DONE")
