-- Run by ardour-render.sh through ardour7-lua (headless, dummy audio backend):
--   ardour7-lua ardour-session.lua SESSION_DIR NAME SEQUENCE SECONDS RATE [reopen]
-- Creates a session with one MIDI track holding the Lua sequence processor SEQUENCE followed
-- by the LXVST "Velmorin", saves it, and exports SECONDS of the master bus to
-- SESSION_DIR/export/NAME.wav with the stock "WAV @ session-rate" preset. Then it halves the
-- plug-in's "Level" parameter and saves the session again. With "reopen" it opens that saved
-- session instead (the plug-in state comes back from the session file), checks that Level is
-- below its default and exports to NAME-reloaded.wav.

local dir, name, sequence, seconds, rate = arg[1], arg[2], arg[3], tonumber(arg[4]), tonumber(arg[5])
local reopen = arg[6] == "reopen"
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"

local function say(...) io.stderr:write("ardour-session: ", table.concat({ ... }, " "), "\n") end
local function fail(...) say("FAIL:", ...); close_session(); os.exit(1) end

assert(dir and name and sequence and seconds and rate, "usage: SESSION_DIR NAME SEQUENCE SECONDS RATE")

-- The dummy backend is hidden from the backend list but can be selected by name.
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:set_sample_rate(rate) == 0, "cannot set the rate")
assert(AudioEngine:start(false) == 0, "cannot start the audio engine")

local function export_wav(file)
  local export = Session:simple_export()
  export:set_name(file)
  export:set_folder(dir .. "/export")
  export:set_range(0, math.floor(seconds * rate))
  if not export:set_preset(kWavPreset) then fail("no WAV export preset") end
  if not export:check_outputs() then fail("the master bus has no outputs to export") end
  if not export:run_export() then fail("the export failed") end
  say("exported", dir .. "/export/" .. file .. ".wav")
end

if reopen then
  if not load_session(dir, name) then say("FAIL: cannot reopen the session"); os.exit(1) end
  local restored = nil
  for r in Session:get_routes():iter() do
    for i = 0, 8 do
      local p = r:nth_plugin(i)
      if p:isnil() then break end
      if p:display_name() == "Velmorin" then
        local plugin = p:to_plugininsert():plugin(0)
        for k = 0, plugin:parameter_count() - 1 do
          if plugin:parameter_label(k) == "Level" then restored = ARDOUR.LuaAPI.get_processor_param(p, k) end
        end
      end
    end
  end
  if not restored then fail("Velmorin or its Level parameter is missing from the reopened session") end
  say(string.format("reopened: Level %.4f", restored))
  if restored > 0.5 then fail("the halved Level value did not survive save and reopen") end
  export_wav(name .. "-reloaded")
  close_session()
  return
end

local s = create_session(dir, name, rate)
if not s then say("FAIL: cannot create the session in", dir); os.exit(1) end

local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LXVST and p.name == "Velmorin" then
    say("found LXVST Velmorin:", p.path, "unique id", p.unique_id)
    found = true
  end
end
if not found then fail("Velmorin is not in Ardour's plug-in list (scan cache missing?)") end

local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local tracks = Session:new_midi_track(midi, stereo, true, ARDOUR.PluginInfo(), nil, nil, 1,
  "Velmorin", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size() ~= 1 then fail("cannot create the MIDI track") end
local track = tracks:front()

local seq = ARDOUR.LuaAPI.new_luaproc(Session, sequence)
if seq:isnil() then fail("Lua processor", sequence, "not found in the script folder") end
local synth = ARDOUR.LuaAPI.new_plugin(Session, "Velmorin", ARDOUR.PluginType.LXVST, "")
if synth:isnil() then fail("cannot instantiate the LXVST Velmorin") end
if track:add_processor_by_index(seq, 0, nil, true) ~= 0 then fail("cannot add", sequence) end
if track:add_processor_by_index(synth, 1, nil, true) ~= 0 then fail("cannot add Velmorin") end

local pi = synth:to_plugininsert()
local plugin = pi:plugin(0)
say("plug-in", plugin:name(), "by", plugin:maker(), "parameters", plugin:parameter_count(),
  "outputs", pi:output_streams():n_audio())
for i = 0, plugin:parameter_count() - 1 do
  local ok, label = pcall(function() return plugin:parameter_label(i) end)
  say(string.format("  parameter %d %s = %.3f", i, ok and tostring(label) or "?",
    ARDOUR.LuaAPI.get_processor_param(synth, i)))
end

Session:save_state("", false, false, false, false, false)
export_wav(name)

local amp = -1
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_label(i) == "Level" then amp = i end
end
if amp < 0 then fail("no Level parameter") end
ARDOUR.LuaAPI.set_processor_param(synth, amp, ARDOUR.LuaAPI.get_processor_param(synth, amp) / 2)
Session:save_state("", false, false, false, false, false)
close_session()
