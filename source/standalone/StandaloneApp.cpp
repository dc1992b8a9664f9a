// The standalone application: JUCE's standalone window around the plug-in's
// processor and editor, plus what a Linux desktop app needs beyond it: a
// clear message when no audio device can be opened, and a clean quit (state
// and device saved) when the session or a service manager sends SIGTERM.

#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>

namespace
{
// Set by the signal handler, read by a timer on the message thread: a
// handler may only touch a lock-free atomic.
std::atomic<bool> terminateRequested { false };
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onTerminateSignal(int) { terminateRequested.store(true); }

class ZukStandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    ZukStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        options.osxLibrarySubFolder = "Application Support";
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return "ZUK"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        struct sigaction action
        {
        };
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        startTimer(100);

        // The device and the plug-in state of the last run come back from
        // ~/.config/ZUK.settings.
        window = std::make_unique<juce::StandaloneFilterWindow>(
            "ZUK!", juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false);
        window->setVisible(true);

        if (window->getDeviceManager().getCurrentAudioDevice() == nullptr)
            juce::AlertWindow::showMessageBoxAsync(
                juce::MessageBoxIconType::WarningIcon, "No audio device",
                "No audio device could be opened, so ZUK! is not processing audio.\n\n"
                "Start JACK or connect a sound card, then choose a device under Options > Audio/MIDI Settings.");
    }

    void shutdown() override
    {
        stopTimer();
        // Every way out saves (JUCE quits directly on Ctrl+C).
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        window = nullptr; // saves the device setup
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        properties.saveIfNeeded();

        // An open dialog is dismissed first; quitting under it would leave
        // its modal loop running.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    void timerCallback() override
    {
        if (terminateRequested.exchange(false))
            systemRequestedQuit();
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new ZukStandaloneApp(); }
