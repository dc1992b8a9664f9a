#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The about card over the dimmed editor: logo, version, maker, format and
// build date, a link to the product page and a Close button.
class AboutPanel : public juce::Component
{
public:
    AboutPanel(const juce::Image& productLogo, const juce::String& wrapperName);

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;

    // "VST3  ·  built Dec  5 2026", or "built ..." without a format name.
    juce::String getInfoText() const;
    static juce::String getVersionText();
    static juce::String getBuildDate();

    juce::Rectangle<int> getCardArea() const noexcept { return cardArea; }
    juce::HyperlinkButton& getLink() noexcept { return link; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    const juce::Image& getMakerLogo() const noexcept { return makerLogo; }

private:
    juce::Image logo;
    juce::Image makerLogo;
    juce::String wrapperName;
    juce::Rectangle<int> cardArea;
    juce::HyperlinkButton link;
    juce::TextButton closeButton;
};
