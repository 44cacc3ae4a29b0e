-- Drives a Corvane session in Ardour's Lua session tool, as a user would in the editor:
--   corvane_session.lua create FORMAT SESSION_DIR   builds the session and saves it
--   corvane_session.lua reload FORMAT SESSION_DIR   opens it in a new process, reads it back and
--                                                   bounces each track through its Corvane
-- FORMAT is VST3 or LV2. Every finding is a line "CORVANE <what> <values...>" for the test to
-- judge; a step that cannot be done is a line "CORVANE error <step> <why>". It keeps to bindings
-- that Ardour 7.3 has and passes every argument of each call, for Ardour 7 and 8 alike.

local mode, format, dir = arg[1], arg[2], arg[3]
local name = "corvane"
local rate = 48000
local seconds = 10
local bounced_tracks = { "Detuned", "Mono", "Delayed" }

local function report (...)
	local parts = { "CORVANE" }
	for _, v in ipairs ({ ... }) do parts[#parts + 1] = tostring (v) end
	print (table.concat (parts, " "))
	io.stdout:flush () -- what was found stays in the output if Ardour dies afterwards
end

local function fail (step, why)
	report ("error", step, why)
	quit ()
	error (step .. ": " .. why)
end

-- The plug-in's four controls, as the host shows them: VST3 hosts hold a parameter normalised
-- to 0..1, LV2 hosts hold a port's own value.
local ranges = {
	Detune = { 1, 5 },
	Warmth = { 0, 100 },
	["Dry Wet"] = { 0, 100 },
	Output = { -24, 12 },
}

local function to_plain (label, value)
	if format ~= "VST3" then return value end
	local r = ranges[label]
	return r[1] + value * (r[2] - r[1])
end

local function from_plain (label, value)
	if format ~= "VST3" then return value end
	local r = ranges[label]
	return (value - r[1]) / (r[2] - r[1])
end

-- The index among the plug-in's controls (what LuaAPI's parameter functions take) of the input
-- control with this label, or nil.
local function control_index (proc, label)
	local plugin = proc:to_insert ():plugin (0)
	for which = 0, 255 do
		local id, found = plugin:nth_parameter (which, true)
		if not found[2] then break end
		if plugin:parameter_is_input (id) and plugin:parameter_label (id) == label then return which end
	end
	return nil
end

local function read_control (proc, label)
	local which = control_index (proc, label)
	if which == nil then return nil end
	local value = ARDOUR.LuaAPI.get_processor_param (proc, which, true)
	return to_plain (label, value)
end

local function report_controls (what, proc, labels)
	for _, label in ipairs (labels) do
		local value = read_control (proc, label)
		report ("control", what, label:gsub (" ", "_"), value == nil and "missing" or string.format ("%.3f", value))
	end
end

local function set_control (proc, label, plain)
	local which = control_index (proc, label)
	if which == nil then
		report ("control_not_set", label:gsub (" ", "_"), "missing")
		return
	end
	if not ARDOUR.LuaAPI.set_processor_param (proc, which, from_plain (label, plain)) then
		report ("control_not_set", label:gsub (" ", "_"), "refused")
	end
end

local function corvane_on (track)
	local i = 0
	while true do
		local proc = track:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:to_insert ():plugin (0):name () == "Corvane" then return proc end
		i = i + 1
	end
end

local function insert_corvane (track)
	local id = format == "LV2" and "https://www.quillmar.example/plugins/corvane" or "Corvane"
	local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local proc = ARDOUR.LuaAPI.new_plugin (Session, id, kind, "")
	if proc:isnil () then fail ("insert", "Ardour found no " .. format .. " Corvane") end
	if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("insert", "the track refused the plug-in") end
	report ("inserted", track:name (), proc:to_insert ():plugin (0):get_info ().path)
	return proc
end

local function new_track (inputs, track_name)
	local list = Session:new_audio_track (inputs, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
	                                      ARDOUR.TrackMode.Normal, true, true)
	if list:size () ~= 1 then fail ("track", "no track " .. track_name) end
	return list:front ()
end

-- A region of the output of one of the test's generators (a script in the user's script folder),
-- bounced from a track of its own that is then switched off.
local function generated_region (generator)
	local source = new_track (2, "Source " .. generator)
	local proc = ARDOUR.LuaAPI.new_luaproc (Session, generator)
	if proc:isnil () then fail ("generator", "no Lua DSP script " .. generator) end
	source:add_processor_by_index (proc, 0, nil, true)
	local region = source:bounce_range (0, seconds * rate, ARDOUR.InterThreadInfo (), proc, true, generator, false)
	if region:isnil () then fail ("generator", "bouncing " .. generator .. " gave no region") end
	source:set_active (false, nil)
	return region
end

local function place (track, region)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
end

local function wait_for_control (proc, label, expected)
	local value
	for _ = 1, 100 do
		value = read_control (proc, label)
		if value == nil or math.abs (value - expected) < 1e-3 then break end
		sleep (0.05)
	end
	return value
end

local function create ()
	if not create_session (dir, name, rate) then fail ("create", "no session in " .. dir) end

	local tone = generated_region ("Corvane test tone")
	local click = generated_region ("Corvane test click")

	-- A stereo track: the defaults, then Detune 5 and Warmth 40 %.
	local detuned = new_track (2, "Detuned")
	place (detuned, tone)
	local proc = insert_corvane (detuned)
	report_controls ("inserted", proc, { "Detune", "Warmth", "Dry Wet", "Output" })
	set_control (proc, "Detune", 5)
	set_control (proc, "Warmth", 40)

	-- A mono track with strict I/O, as Ardour makes new tracks, set by the factory preset "Wide".
	local mono = new_track (1, "Mono")
	mono:set_strict_io (true)
	place (mono, tone)
	proc = insert_corvane (mono)
	report ("mono_io", proc:to_insert ():input_streams ():n_audio (), proc:to_insert ():output_streams ():n_audio ())
	local plugin = proc:to_insert ():plugin (0)
	local preset = plugin:preset_by_label ("Wide")
	if preset == nil then fail ("preset", "Ardour lists no preset Wide") end
	report ("preset_loading", "Wide")
	local started = ARDOUR.LuaAPI.monotonic_time ()
	local loaded = plugin:load_preset (preset)
	report ("preset_loaded", "Wide", tostring (loaded), string.format ("%.3f", (ARDOUR.LuaAPI.monotonic_time () - started) / 1e6))
	local detune = wait_for_control (proc, "Detune", 5)
	report ("control", "preset", "Detune", detune == nil and "missing" or string.format ("%.3f", detune))

	-- Two stereo tracks of the same clicks, one through Corvane at its defaults.
	local delayed = new_track (2, "Delayed")
	place (delayed, click)
	insert_corvane (delayed)
	place (new_track (2, "Dry"), click)

	-- A VST3 learns of a control's change in its next processing call: let a few cycles pass, as
	-- they do between a user's last change and the save.
	ARDOUR.LuaAPI.wait_for_process_callback (16, 5000)
	Session:save_state ("", false, false, false, false, false)
	report ("saved", dir)
end

-- A track's audio rendered through its plug-ins up to Corvane's output, as Ardour bounces it:
-- with the plug-in's reported latency taken out. Each channel is a file of its own.
local function bounce (track_name)
	local track = Session:route_by_name (track_name):to_track ()
	local proc = corvane_on (track)
	if proc == nil then fail ("bounce", "no Corvane on " .. track_name) end
	local region = track:bounce_range (0, seconds * rate, ARDOUR.InterThreadInfo (), proc, true, "bounce " .. track_name, false)
	if region:isnil () then fail ("bounce", "bouncing " .. track_name .. " gave no region") end
	local sources = region:to_audioregion ():n_channels ()
	for c = 0, sources - 1 do
		report ("bounced", track_name, c, region:source (c):to_filesource ():path ())
	end
end

local function reload ()
	if not load_session (dir, name) then fail ("reload", "cannot open the session in " .. dir) end

	local detuned = Session:route_by_name ("Detuned"):to_track ()
	local proc = corvane_on (detuned)
	if proc == nil then fail ("reload", "the reloaded session has no Corvane on Detuned") end
	report_controls ("reloaded", proc, { "Detune", "Warmth" })
	report ("latency", proc:to_insert ():signal_latency (), detuned:signal_latency ())

	for _, track_name in ipairs (bounced_tracks) do bounce (track_name) end
	for region in Session:route_by_name ("Dry"):to_track ():playlist ():region_list ():iter () do
		report ("source", "Dry", region:source (0):to_filesource ():path ())
	end
	for _, track_name in ipairs ({ "Delayed", "Dry" }) do
		local route = Session:route_by_name (track_name)
		report ("route_latency", track_name, route:signal_latency (), route:playback_latency (false), route:playback_latency (true))
	end
end

-- The session tool cancels its threads when the script ends. Ardour loads MIDNAM files in a thread
-- of its own after a session opens, and Ardour 8's aborts the process if cancelled midway, so the
-- script ends only once the loader has finished (within a bound, as a hang would fail).
local function wait_for_midnam_loader ()
	local stat = io.open ("/proc/self/stat")
	if stat == nil then return end
	local pid = stat:read ("*l"):match ("^(%d+)")
	stat:close ()
	for _ = 1, 600 do
		local names = io.popen ("cat /proc/" .. pid .. "/task/*/comm 2>/dev/null")
		local loading = names:read ("*a"):find ("MIDNAMLoader", 1, true) ~= nil
		names:close ()
		if not loading then return end
		sleep (0.05)
	end
	report ("error", "exit", "Ardour's MIDNAM loader did not finish within 30 s")
end

local modes = { create = create, reload = reload }
if modes[mode] == nil then fail ("mode", tostring (mode)) end
modes[mode] ()
wait_for_midnam_loader ()
report ("done", mode)
