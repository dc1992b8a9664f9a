/*
 * Swaps two complete sets of parameter values while tracking which preset each came from and
 * whether it has been changed since. The live set exists only in the parameters; the other is a
 * vector indexed like soundParameters, and select exchanges the two. A change is found by
 * comparing values with the slot's reference, so the reference has to be taken after the
 * parameters are set, as presetApplied and read do. The lock guards the slot records and the live
 * index; apply runs without it, because setting a parameter calls into the host and listeners.
 */
#include "SoundSlots.h"
#include "FactoryPresets.h"
#include "Parameters.h"
#include "StateReader.h"
#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier abType("AB"), otherType("OTHER"), paramType("PARAM");
const juce::Identifier liveKey("live"), presetKey("preset"), editedKey("edited"), idKey("id"), valueKey("value");

// Names come from files and sessions: what one can hold, and no more.
constexpr int maxNameLength = 255;

bool isMonitoring(const juce::String& id)
{
    return std::any_of(Parameters::monitoringIds.begin(), Parameters::monitoringIds.end(),
                       [&id](const char* m) { return id == m; });
}

juce::String nameFrom(const juce::var& value) { return value.toString().substring(0, maxNameLength); }
} // namespace

// The order found here fixes the meaning of every index in a Sound, so the processor must already
// have its parameters. The starting values become the reference, which leaves a new instance
// unmodified until one moves.
SoundSlots::SoundSlots(juce::AudioProcessorValueTreeState& p) : parameters(p)
{
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (!isMonitoring(ranged->getParameterID()))
                soundParameters.push_back(ranged);
    liveSlot.preset = "Default";
    liveSlot.reference = current();
}

SoundSlots::Sound SoundSlots::current() const
{
    Sound sound;
    sound.reserve(soundParameters.size());
    for (const auto* p : soundParameters)
        sound.push_back(p->getValue());
    return sound;
}

SoundSlots::Sound SoundSlots::soundOf(const juce::ValueTree& state) const
{
    Sound sound;
    sound.reserve(soundParameters.size());
    for (const auto* p : soundParameters)
    {
        const auto child = state.getChildWithProperty(idKey, p->getParameterID());
        const auto text = child.getProperty(valueKey).toString();
        const auto plain = text.getDoubleValue();
        // getDoubleValue gives 0 for text with no number, so "abc" would pass for a real 0 without
        // the digit test; instead it falls back to the default, as does a missing child. isfinite
        // turns away what overflows.
        const bool number = child.hasProperty(valueKey) && text.containsAnyOf("0123456789") && std::isfinite(plain);
        sound.push_back(number ? p->convertTo0to1(static_cast<float>(plain)) : p->getDefaultValue());
    }
    return sound;
}

// A sound of the wrong length is ignored whole. Values already equal are skipped, so the host sees
// gestures only for parameters that differ.
void SoundSlots::apply(const Sound& sound)
{
    if (sound.size() != soundParameters.size())
        return;
    for (size_t i = 0; i < sound.size(); ++i)
    {
        auto* p = soundParameters[i];
        if (p->getValue() == sound[i])
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost(sound[i]);
        p->endChangeGesture();
    }
}

bool SoundSlots::differ(const Sound& a, const Sound& b)
{
    // A value set through a parameter may come back an ulp away.
    if (a.size() != b.size())
        return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1.0e-6f)
            return true;
    return false;
}

int SoundSlots::getLive() const
{
    const juce::ScopedLock sl(lock);
    return live;
}

void SoundSlots::select(int slot)
{
    const auto now = current();
    Slot previousOther;
    {
        const juce::ScopedLock sl(lock);
        if (slot == live || (slot != 0 && slot != 1))
            return;
        previousOther = otherSlot;
        otherSlot = liveSlot;
        otherSlot.sound = now;
        otherSlot.edited = liveSlot.edited || differ(now, liveSlot.reference);
        live = slot;
        // liveSlot and the parameters are left alone here, so both slots now hold the same sound,
        // preset and reference. The next select finds otherSlot filled and does a real exchange.
        if (previousOther.sound.empty())
            return; // a first visit: the new slot starts as a copy
    }
    apply(previousOther.sound);
    const juce::ScopedLock sl(lock);
    liveSlot = previousOther;
    // The sound is in the parameters now, so the slot's copy is cleared. Reading the reference
    // back matters where a parameter rounds: if 0.333 is stored as 0.3, the old reference would
    // show an untouched slot as modified.
    liveSlot.sound.clear();
    // The reference as the parameters hold it, unless the slot was edited.
    if (!liveSlot.edited)
        liveSlot.reference = current();
}

void SoundSlots::copyToOther()
{
    const auto now = current();
    const juce::ScopedLock sl(lock);
    otherSlot = liveSlot;
    otherSlot.sound = now;
    otherSlot.edited = liveSlot.edited || differ(now, liveSlot.reference);
}

juce::String SoundSlots::getPresetName() const
{
    const juce::ScopedLock sl(lock);
    return liveSlot.preset;
}

// While edited is false, turning a parameter back to its reference makes the sound unmodified
// again. Once edited is set, by select or read, matching values don't clear it; presetApplied
// does.
bool SoundSlots::isModified() const
{
    const auto now = current();
    const juce::ScopedLock sl(lock);
    return liveSlot.edited || differ(now, liveSlot.reference);
}

void SoundSlots::presetApplied(const juce::String& name)
{
    const auto now = current();
    const juce::ScopedLock sl(lock);
    liveSlot.preset = nameFrom(name);
    liveSlot.reference = now;
    liveSlot.edited = false;
}

void SoundSlots::presetRenamed(const juce::String& name)
{
    const juce::ScopedLock sl(lock);
    liveSlot.preset = nameFrom(name);
}

bool SoundSlots::applyPreset(const juce::MemoryBlock& state, const juce::String& name)
{
    const auto tree = StateReader::readContainer(state.getData(), static_cast<int>(state.getSize()));
    if (!tree.hasType(parameters.state.getType()))
        return false;
    apply(soundOf(tree));
    presetApplied(name);
    return true;
}

// Values are written in plain units, which soundOf normalises again, and the root takes the type
// that applyPreset checks for.
juce::MemoryBlock SoundSlots::presetState() const
{
    juce::ValueTree state(parameters.state.getType());
    for (const auto* p : soundParameters)
    {
        juce::ValueTree param(paramType);
        param.setProperty(idKey, p->getParameterID(), nullptr);
        param.setProperty(valueKey, p->convertFrom0to1(p->getValue()), nullptr);
        state.appendChild(param, nullptr);
    }
    juce::MemoryBlock blob;
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

juce::String SoundSlots::factoryNameOf(const Sound& sound) const
{
    // The factory sounds, worked out once: states arrive by the thousand
    // from a fuzzer, and a host may restore many instances at once.
    std::call_once(factorySoundsMade, [this]
    {
        Sound defaults;
        for (const auto* p : soundParameters)
            defaults.push_back(p->getDefaultValue());
        factorySounds.emplace_back("Default", defaults);
        for (const auto& preset : factoryPresets())
        {
            const auto blob = factoryPresetState(preset, parameters);
            const auto tree = StateReader::readContainer(blob.getData(), static_cast<int>(blob.getSize()));
            factorySounds.emplace_back(preset.name, soundOf(tree));
        }
    });
    // The first match wins, so a factory preset equal to the defaults is named "Default"; an
    // unmatched sound gets an empty name.
    for (const auto& [name, factory] : factorySounds)
        if (!differ(sound, factory))
            return name;
    return {};
}

void SoundSlots::write(juce::ValueTree& root) const
{
    const auto now = current();
    const juce::ScopedLock sl(lock);
    juce::ValueTree ab(abType);
    ab.setProperty(liveKey, live == 0 ? "A" : "B", nullptr);
    ab.setProperty(presetKey, liveSlot.preset, nullptr);
    // The reference itself isn't saved, so this flag is all that carries an edit across a reload:
    // read makes the loaded values the new reference.
    ab.setProperty(editedKey, liveSlot.edited || differ(now, liveSlot.reference), nullptr);
    if (!otherSlot.sound.empty())
    {
        juce::ValueTree other(otherType);
        other.setProperty(presetKey, otherSlot.preset, nullptr);
        other.setProperty(editedKey, otherSlot.edited || differ(otherSlot.sound, otherSlot.reference), nullptr);
        for (size_t i = 0; i < soundParameters.size(); ++i)
        {
            juce::ValueTree param(paramType);
            param.setProperty(idKey, soundParameters[i]->getParameterID(), nullptr);
            param.setProperty(valueKey, soundParameters[i]->convertFrom0to1(otherSlot.sound[i]), nullptr);
            other.appendChild(param, nullptr);
        }
        ab.appendChild(other, nullptr);
    }
    root.appendChild(ab, nullptr);
}

// The parameters must already hold the state in root, since their values become the live
// reference. With an AB child both slots are replaced, and one without OTHER empties the other
// slot, so the next select starts it as a copy.
void SoundSlots::read(const juce::ValueTree& root)
{
    const auto now = current();
    const auto ab = root.getChildWithName(abType);
    if (!ab.isValid())
    {
        // A preset or an older session: the other slot stays as it is.
        const auto name = factoryNameOf(now);
        const juce::ScopedLock sl(lock);
        liveSlot.preset = name;
        liveSlot.reference = now;
        liveSlot.edited = false;
        return;
    }

    Slot other;
    if (const auto saved = ab.getChildWithName(otherType); saved.isValid())
    {
        other.sound = soundOf(saved);
        other.reference = other.sound;
        other.preset = nameFrom(saved.getProperty(presetKey));
        other.edited = static_cast<bool>(saved.getProperty(editedKey, false));
    }
    const juce::ScopedLock sl(lock);
    // Anything but "B" counts as A, a missing property included.
    live = ab.getProperty(liveKey).toString() == "B" ? 1 : 0;
    liveSlot.preset = nameFrom(ab.getProperty(presetKey));
    liveSlot.reference = now;
    liveSlot.edited = static_cast<bool>(ab.getProperty(editedKey, false));
    otherSlot = other;
}
