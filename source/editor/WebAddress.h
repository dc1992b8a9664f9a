#pragma once
#include <juce_core/juce_core.h>

// A web address of the product as shown (without scheme) and as opened
// (always https, with a trailing slash), whatever form the build setting has.
struct WebAddress
{
    juce::String shown;
    juce::String opened;

    static WebAddress fromSetting(const juce::String& setting);
    static WebAddress productPage();      // ZUK_PRODUCT_URL
    static WebAddress makerPluginsPage(); // ZUK_PLUGINS_URL
};
