#!/usr/bin/env python3
"""Every include in src/ stays inside its layer or reaches down.

The layers are the folders under src/; which layers each one may use is read from its own
CMakeLists.txt (the kestrelbox_<layer> libraries it links, and theirs in turn), so the build
and this check cannot disagree. A header that reaches up would compile (every layer sees the
same include root) and might even link while it uses only inline code, so the includes are
checked themselves. The layers below the plug-in adaptor also stay clear of JUCE's plug-in,
window and device modules: the engine, the kit code, the session and the renderer run where
there is no host and no display.

Prints each include that breaks a rule and exits 1, or prints a one-line summary and exits 0.
"""
import os
import re
import sys

src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
src = os.path.normpath(src)
layers = sorted(d for d in os.listdir(src) if os.path.isfile(os.path.join(src, d, "CMakeLists.txt")))

# The libraries each layer's CMakeLists.txt links, by layer.
links = {}
for layer in layers:
    text = open(os.path.join(src, layer, "CMakeLists.txt")).read()
    used = set()
    for call in re.finditer(r"target_link_libraries\s*\(\s*kestrelbox_%s\b([^)]*)\)" % layer, text):
        used.update(m.group(1) for m in re.finditer(r"\bkestrelbox_(\w+)", call.group(1)))
    if not used:
        # A layer with no library of its own (the programs' entry points) may use every
        # library its folder links.
        used = set(re.findall(r"\bkestrelbox_(\w+)", text))
    links[layer] = {u for u in used if u in layers and u != layer}

def below(layer, seen=None):
    seen = set() if seen is None else seen
    for lower in links.get(layer, ()):
        if lower not in seen:
            seen.add(lower)
            below(lower, seen)
    return seen

# JUCE modules the layers under the plug-in adaptor may not include.
framework = ("juce_audio_processors", "juce_audio_plugin_client", "juce_audio_utils",
             "juce_audio_devices", "juce_gui_basics", "juce_gui_extra", "juce_graphics")
headless = {"model", "dsp", "engine", "kit", "session", "render"}

faults = []
checked = 0
for layer in layers:
    allowed = below(layer) | {layer}
    for folder, _, names in os.walk(os.path.join(src, layer)):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            where = os.path.relpath(path, src)
            for number, line in enumerate(open(path, encoding="utf-8"), 1):
                m = re.match(r'\s*#\s*include\s+(["<])([^">]+)[">]', line)
                if not m:
                    continue
                checked += 1
                target = m.group(2)
                top = target.split("/")[0]
                if m.group(1) == '"' and top in layers and top not in allowed:
                    faults.append("%s:%d: %s includes %s, a layer it does not link" % (where, number, layer, target))
                if layer in headless and top in framework:
                    faults.append("%s:%d: %s includes %s, which needs a host or a display" % (where, number, layer, target))

for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print("%d includes in %d layers keep to the layers' links" % (checked, len(layers)))
