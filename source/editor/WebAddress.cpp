/*
 * Brings the build's address settings into one form, with or without a scheme or trailing slash in
 * the setting.
 */
#include "WebAddress.h"

#ifndef ZUK_PRODUCT_URL
// Used only when the build defines no address itself.
#define ZUK_PRODUCT_URL "https://brellow.studio/zuk/"
#endif
#ifndef ZUK_PLUGINS_URL
#define ZUK_PLUGINS_URL "https://brellow.studio/plugins/"
#endif

WebAddress WebAddress::fromSetting(const juce::String& setting)
{
    auto s = setting.trim();
    if (s.containsIgnoreCase("://"))
        s = s.fromFirstOccurrenceOf("://", false, true);
    // A loop, so several trailing slashes go as well.
    while (s.endsWithChar('/'))
        s = s.dropLastCharacters(1);
    return { s, "https://" + s + "/" };
}

WebAddress WebAddress::productPage() { return fromSetting(ZUK_PRODUCT_URL); }

WebAddress WebAddress::makerPluginsPage() { return fromSetting(ZUK_PLUGINS_URL); }
