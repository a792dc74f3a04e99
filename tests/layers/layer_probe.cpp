// One include, chosen by the build: what a target's include directories let
// it see. Built with a header the target may use, it compiles; with one
// against the direction of the layers, it must fail on that include alone.
#include FOCUS_LAYER_PROBE_HEADER
