ardour { ["type"] = "dsp", name = "Corvane test click", category = "Utility", license = "MIT", author = "Quillmar Plugins",
	description = [[One full-scale sample a second in every channel, silence between, for Corvane's tests in Ardour.]] }

function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end

function dsp_init (rate) sample_rate = rate end

local n = 0

function dsp_run (ins, outs, n_samples)
	local samples = {}
	for s = 1, n_samples do samples[s] = ((n + s - 1) % sample_rate == 0) and 1 or 0 end
	for c = 1, #outs do outs[c]:set_table (samples, n_samples) end
	n = (n + n_samples) % sample_rate
end
