#include "ZUKProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZUKProcessor(); }
