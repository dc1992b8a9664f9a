#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The maker's logo in the header: a link to the maker's plug-ins page.
class BrellowBrand : public juce::Component, public juce::SettableTooltipClient
{
public:
    BrellowBrand(const void* pngData, size_t dataSize, bool showDivider);

    void paint(juce::Graphics&) override;
    void mouseUp(const juce::MouseEvent&) override;

    const juce::Image& getLogo() const noexcept { return logo; }

    // Opens a page; the default launches the browser. Replaceable so a test
    // can see what would be opened.
    std::function<void(const juce::URL&)> openPage = [](const juce::URL& u) { u.launchInDefaultBrowser(); };

private:
    juce::Image logo;
    bool showDivider;
};
