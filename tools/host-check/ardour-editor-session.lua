-- Run by ardour-editor.sh through ardour7-lua (headless, dummy audio backend):
--   ardour7-lua ardour-editor-session.lua SESSION_DIR NAME RATE
-- Creates a session with one MIDI track named "Velmorin" holding the LXVST "Velmorin", and
-- saves it, so that the GUI can open it with the plug-in in place.

local dir, name, rate = arg[1], arg[2], tonumber(arg[3])
local function say(...) io.stderr:write("ardour-editor-session: ", table.concat({ ... }, " "), "\n") end
assert(dir and name and rate, "usage: SESSION_DIR NAME RATE")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:set_sample_rate(rate) == 0, "cannot set the rate")
assert(AudioEngine:start(false) == 0, "cannot start the audio engine")

local s = create_session(dir, name, rate)
if not s then say("FAIL: cannot create the session in", dir); os.exit(1) end
local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local tracks = Session:new_midi_track(midi, stereo, true, ARDOUR.PluginInfo(), nil, nil, 1,
  "Velmorin", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size() ~= 1 then say("FAIL: cannot create the MIDI track"); close_session(); os.exit(1) end
local synth = ARDOUR.LuaAPI.new_plugin(Session, "Velmorin", ARDOUR.PluginType.LXVST, "")
if synth:isnil() then say("FAIL: cannot instantiate the LXVST Velmorin"); close_session(); os.exit(1) end
tracks:front():add_processor_by_index(synth, 0, nil, true)
Session:save_state("", false, false, false, false, false)
say("saved", dir)
close_session()
