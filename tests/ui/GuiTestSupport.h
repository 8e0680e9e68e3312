#pragma once

#include "ui/KestrelboxLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Helpers for painting components headless and keeping pictures of them. */
namespace GuiTest
{
    /** Paints a component (and its children) into an image of its size. */
    inline juce::Image paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    /** Saves a picture of the component under the build tree, for a person to look at. */
    inline void keepPicture (juce::Component& c, const juce::String& name)
    {
        const auto folder = juce::File (KESTRELBOX_ARTEFACTS);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        png.writeImageToStream (paint (c), out);
    }

    /** The look and feel installed as the default while a test runs. */
    struct WithLookAndFeel
    {
        WithLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
        ~WithLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        KestrelboxLookAndFeel lookAndFeel;
    };

    /** A mouse event on a component, left button unless told otherwise. */
    inline juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        static auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> centre = c.getLocalBounds().getCentre().toFloat();
        return juce::MouseEvent (source, centre, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    }
}
