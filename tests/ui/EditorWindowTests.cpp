#include "PeerEvents.h"
#include "support/ProcessorBlock.h"
#include "support/SessionLoads.h"
#include "support/PadFixtures.h"

namespace
{
    struct Window : ::testing::Test
    {
        Window()
        {
            EditorSettings::fileOverride() = scratch.file ("window.settings");   // nothing remembered yet
            p.prepareToPlay (44100.0, 256);
        }
        ~Window() override { EditorSettings::fileOverride() = outside; }

        std::unique_ptr<KestrelboxEditor> open()
        {
            auto e = std::make_unique<KestrelboxEditor> (p);
            return e;
        }

        /** The window on the (virtual) screen at a size that shows every panel, where the peer's
            gestures reach it. */
        static void show (KestrelboxEditor& e)
        {
            e.setSize (1200, 750);
            e.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            e.setVisible (true);
            GuiTest::pump (100);
        }

        /** Types `value` into the knob's caption as the knob itself would show it. */
        static void typeInto (GuiTest::Person& person, Knob& knob, double value)
        {
            auto* caption = knob.getCaption();
            ASSERT_NE (caption, nullptr) << knob.getTitle();
            ASSERT_TRUE (caption->isShowing()) << knob.getTitle();
            person.click (*caption);
            ASSERT_NE (caption->getCurrentTextEditor(), nullptr) << knob.getTitle();
            caption->getCurrentTextEditor()->selectAll();
            person.type (knob.getTextFromValue (value));
            person.press (juce::KeyPress (juce::KeyPress::returnKey));
        }

        juce::File writeKit (int numPads)
        {
            juce::String xml ("<KestrelboxKit version=\"1.0\" numPads=\"");
            xml << numPads << "\">";
            for (int i = 0; i < numPads; ++i)
                xml << "<Pad index=\"" << i << "\" name=\"K" << i << "\"/>";
            xml << "</KestrelboxKit>";
            auto f = scratch.file ("k" + juce::String (numPads) + ".drumkit");
            f.replaceWithText (xml);
            return f;
        }

        const juce::File outside = EditorSettings::fileOverride();
        TestAudio::ScratchFolder scratch;
        KestrelboxProcessor p;
    };

    using R = juce::Rectangle<int>;
}

TEST_F (Window, LayoutAtTheOpeningSize)
{
    // Nothing remembered yet: the window opens at the size its proportions were drawn for.
    auto e = open();
    ASSERT_EQ (e->getWidth(), 960);
    ASSERT_EQ (e->getHeight(), 600);
    const struct { const char* what; juce::Component& c; R expected; } cases[] = {
        { "title", e->titleLabel, { 8, 3, 117, 30 } },
        { "version", e->versionLabel, { 920, 3, 32, 30 } },
        { "master strip", e->masterPanel, { 4, 517, 952, 61 } },
        { "subtitle", e->subtitleLabel, { 6, 42, 408, 24 } },   // KEY VEL beside it
        { "tile 0", *e->padComponents[0], { 6, 66, 121, 115 } },
        { "tile 5", *e->padComponents[5], { 127, 181, 121, 115 } },
        { "inspector", e->inspector, { 6, 417, 487, 92 } },
        { "sample editor", e->sampleEditor, { 503, 42, 453, 240 } },
        { "effects", e->fxPanel, { 503, 286, 453, 223 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.c.getBounds(), c.expected) << c.what << " " << c.c.getBounds().toString();

    // The header: the file commands right-aligned left of the version, then undo, redo and the
    // zoom, then MIXER; each as wide as its whole label needs, all the header's height less its
    // margins.
    EXPECT_EQ (KestrelboxEditor::headerHeightFor (600), 36);
    juce::TextButton* rightToLeft[] = { &e->loadFolderButton, &e->loadKitButton, &e->saveKitButton, &e->loadSampleButton,
                                        &e->redoButton, &e->undoButton, &e->zoomButton, &e->mixerButton };
    const char* labels[] = { "LOAD FOLDER", "LOAD KIT", "SAVE KIT", "LOAD SAMPLE", "REDO", "UNDO", "100%", "MIXER" };
    int right = e->versionLabel.getX();
    for (size_t i = 0; i < std::size (rightToLeft); ++i)
    {
        auto& b = *rightToLeft[i];
        EXPECT_EQ (b.getButtonText(), labels[i]);
        EXPECT_EQ (b.getY(), 3) << labels[i];
        EXPECT_EQ (b.getHeight(), 30) << labels[i];
        const bool isZoom = &b == &e->zoomButton;   // as wide as its widest label, 200%
        EXPECT_EQ (b.getWidth(), e->headerButtonWidth (isZoom ? "200%" : labels[i], 30)) << labels[i];
        EXPECT_LE (b.getRight(), right) << labels[i];
        EXPECT_GE (b.getRight(), right - 4 - 8) << labels[i];   // 4 between buttons, 8 more between groups
        right = b.getX();
    }
    EXPECT_GT (e->mixerButton.getX(), e->statsLabel.getRight());
    EXPECT_GT (e->statsLabel.getX(), e->titleLabel.getRight());

    // Four tiles a row, filling the left 52 % of the window.
    EXPECT_EQ (e->padComponents[3]->getRight() - e->padComponents[0]->getX(), 4 * 121);
    EXPECT_EQ (e->padComponents.size(), 12);
    EXPECT_EQ (e->titleLabel.getText(), "KESTRELBOX");
    EXPECT_EQ (e->versionLabel.getText(), "v" KESTRELBOX_VERSION);
    EXPECT_EQ (e->subtitleLabel.getText(), "DRUM SAMPLER");

    // The header band and the dividers, read back from the pixels: whole-pixel lines, so the
    // rows either side of one are the band's and the background's, never a blend.
    const auto img = GuiTest::paint (*e);
    const auto band = juce::Colour (0xff1a1a2e).darker (0.4f);
    // (Read between the title and the voice count, where no control covers the band.)
    EXPECT_LT (e->titleLabel.getRight(), 160);
    EXPECT_GT (e->statsLabel.getX(), 160);
    EXPECT_EQ (img.getPixelAt (160, 20).getRed(), band.getRed());
    EXPECT_EQ (img.getPixelAt (160, 35), img.getPixelAt (160, 20));
    EXPECT_NE (img.getPixelAt (160, 36), img.getPixelAt (160, 35));
    const int divider = (int) (960 * 0.52f) - 2;
    const auto line = img.getPixelAt (divider, 300);
    EXPECT_NE (line, img.getPixelAt (divider - 1, 300));
    EXPECT_NE (line, img.getPixelAt (divider + 1, 300));
    EXPECT_EQ (img.getPixelAt (divider - 1, 300).getARGB() & 0xff000000, 0xff000000);
    GuiTest::keepPicture (*e, "editor-960x600");
}

TEST_F (Window, LayoutAtTheMinimumSizeAndTheLimits)
{
    auto e = open();
    e->setSize (800, 500);
    EXPECT_EQ (KestrelboxEditor::headerHeightFor (500), 30);
    // Buttons keep 24 px and their whole labels; where the full ones do not fit they are shortened.
    for (auto* b : { &e->loadSampleButton, &e->saveKitButton, &e->loadKitButton, &e->loadFolderButton, &e->undoButton, &e->redoButton })
    {
        EXPECT_GE (b->getHeight(), 24) << b->getButtonText();
        EXPECT_GE (b->getWidth(), e->headerButtonWidth (b->getButtonText(), b->getHeight())) << b->getButtonText();
        EXPECT_TRUE (b->isVisible());
    }
    EXPECT_GT (e->loadFolderButton.getX(), e->titleLabel.getRight());
    EXPECT_EQ (e->padComponents[0]->getWidth(), 101);
    EXPECT_EQ (e->padComponents[0]->getHeight(), 88);

    auto* c = e->getConstrainer();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getMinimumWidth(), 800);
    EXPECT_EQ (c->getMinimumHeight(), 500);
    // At most 3840 x 2160, and never more than the screen holds (its title bar included).
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const int widest = juce::jmin (3840, area.getWidth());
    const int tallest = juce::jmin (2160, area.getHeight() - KestrelboxEditor::titleBarAllowance);
    EXPECT_EQ (c->getMaximumWidth(), widest);
    EXPECT_EQ (c->getMaximumHeight(), tallest);
    e->setBoundsConstrained ({ 0, 0, 300, 200 });
    EXPECT_EQ (e->getWidth(), 800);
    EXPECT_EQ (e->getHeight(), 500);
    e->setBoundsConstrained ({ 0, 0, 5000, 3000 });
    EXPECT_EQ (e->getWidth(), widest);
    EXPECT_EQ (e->getHeight(), tallest);
    // Zoomed, the limit is the screen's at that zoom.
    e->setZoom (1.25f);
    EXPECT_EQ (c->getMaximumWidth(), juce::jlimit (800, 3840, (int) ((float) area.getWidth() / 1.25f)));
    EXPECT_EQ (c->getMaximumHeight(), juce::jlimit (500, 2160, (int) ((float) (area.getHeight() - KestrelboxEditor::titleBarAllowance) / 1.25f)));
}

TEST_F (Window, TileClicksSelect)
{
    auto e = open();
    show (*e);
    EXPECT_TRUE (e->padComponents[0]->isSelected);
    EXPECT_EQ (e->sampleEditor.getPad(), &p.pads[0]);

    GuiTest::clickThroughPeer (*e->padComponents[7]);
    EXPECT_EQ (e->selectedPad, 7);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (e->padComponents[i]->isSelected, i == 7);
    EXPECT_EQ (e->sampleEditor.getPad(), &p.pads[7]);
    EXPECT_EQ (e->fxPanel.pad, &p.pads[7]);

    e->selectPad (40);   // outside the pads in use: nothing selected, panels keep their pad
    for (auto* t : e->padComponents)
        EXPECT_FALSE (t->isSelected);
    EXPECT_EQ (e->sampleEditor.getPad(), &p.pads[7]);
    e->removeFromDesktop();
}

TEST_F (Window, ControlsWriteAtOnceAndTheTimerCarriesTheMeters)
{
    auto e = open();
    show (*e);
    GuiTest::Person person (*e);
    person.click (e->fxPanel.compToggle);
    typeInto (person, e->fxPanel.thresholdKnob, -30.0);
    typeInto (person, e->masterPanel.volumeSlider, 0.4);
    typeInto (person, e->masterPanel.panSlider, -0.5);
    typeInto (person, e->masterPanel.tuneSlider, 3.0);
    person.click (e->masterPanel.limiterButton);
    person.click (e->masterPanel.multiOutButton);

    EXPECT_TRUE (p.pads[0].setting (Settings::compEnabled).isOn());
    EXPECT_EQ (p.pads[0].get (Settings::compThreshold), -30.0f);
    EXPECT_NEAR (p.global (Settings::masterVolume).get(), 0.4f, 0.005f);
    EXPECT_FLOAT_EQ (p.global (Settings::masterPan).get(), -0.5f);
    EXPECT_FLOAT_EQ (p.global (Settings::masterTune).get(), 3.0f);
    EXPECT_FALSE (p.global (Settings::limiterEnabled).isOn());
    EXPECT_TRUE (p.global (Settings::multiOut).isOn());
    EXPECT_TRUE (p.session().history().canUndo());

    // A loud hit through the compressor: the tick shows the pad's gain reduction.
    PadFixtures::give (p.pads[0], TestAudio::constant (1, 4096, 1.0f));
    p.pads[0].set (Settings::attack, 0.0f);
    TestAudio::renderBlock (p, 14, 256, TestAudio::notes ({ { 36, 127 } }));
    ASSERT_LT (p.pads[0].getCompGainReduction(), -1.0f);
    p.engine.meters().left = 1.0f;
    e->timerCallback();
    EXPECT_EQ (e->fxPanel.grValue, p.pads[0].getCompGainReduction());
    EXPECT_EQ (e->masterPanel.meter.levelLeft, 1.0f);

    p.engine.meters().left = 0.0f;
    e->timerCallback();
    EXPECT_FLOAT_EQ (e->masterPanel.meter.levelLeft, 0.85f);
    EXPECT_FLOAT_EQ (e->masterPanel.meter.peakLeft, 0.995f);

    // The last edit is what UNDO names and takes back, clicked; REDO brings it again.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e->undoButton.isEnabled(); }, 10000));   // the window enables UNDO on its timer
    EXPECT_EQ (e->undoButton.getTooltip(), p.session().history().undoLabel());
    person.click (e->undoButton);
    EXPECT_FALSE (p.global (Settings::multiOut).isOn());
    EXPECT_FALSE (e->masterPanel.multiOutButton.getToggleState());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e->redoButton.isEnabled(); }, 10000));
    person.click (e->redoButton);
    EXPECT_TRUE (p.global (Settings::multiOut).isOn());
    EXPECT_TRUE (e->masterPanel.multiOutButton.getToggleState());
    e->removeFromDesktop();
}

TEST_F (Window, ReopeningKeepsTheMasterSettings)
{
    p.global (Settings::masterVolume).set (0.3f);
    p.global (Settings::masterTune).set (-5.0f);
    p.global (Settings::masterPan).set (0.7f);
    p.global (Settings::limiterEnabled).set (0.0f);
    auto e = open();
    e->timerCallback();
    EXPECT_FLOAT_EQ (p.global (Settings::masterVolume).get(), 0.3f);
    EXPECT_FLOAT_EQ (p.global (Settings::masterTune).get(), -5.0f);
    EXPECT_FLOAT_EQ (p.global (Settings::masterPan).get(), 0.7f);
    EXPECT_FALSE (p.global (Settings::limiterEnabled).isOn());
    EXPECT_NEAR (e->masterPanel.volumeSlider.getValue(), 0.3, 1e-6);
    EXPECT_NEAR (e->masterPanel.tuneSlider.getValue(), -5.0, 1e-6);
    EXPECT_FALSE (e->masterPanel.limiterButton.getToggleState());
}

TEST_F (Window, KitAndFolderCommandsRebuildTheGrid)
{
    auto e = open();
    show (*e);
    GuiTest::clickThroughPeer (*e->padComponents[3]);
    ASSERT_EQ (e->selectedPad, 3);
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e->statusLabel, { writeKit (16).getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (50);
    EXPECT_EQ (e->padComponents.size(), 16);
    EXPECT_EQ (e->selectedPad, 0);   // a kit of another size starts at its first pad
    const auto first = e->padComponents[0]->getBounds();
    EXPECT_EQ (e->padComponents[15]->getBounds(), first.translated (3 * first.getWidth(), 3 * first.getHeight()));   // 4 rows
    EXPECT_LE (e->padComponents[15]->getBottom(), e->inspector.getY());   // the grid ends above the inspector
    EXPECT_GE (e->padComponents[15]->getBottom(), e->inspector.getY() - 4 - 3);   // less the rows' rounding

    auto folder = scratch.file ("f");
    TestAudio::writeWav (folder.getChildFile ("kick.wav"), TestAudio::constant (1, 32, 0.5f));
    GuiTest::clickThroughPeer (*e->padComponents[2]);
    ASSERT_EQ (e->selectedPad, 2);
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e->statusLabel, { folder.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (50);
    EXPECT_EQ (e->padComponents.size(), 12);   // a folder makes a bank of its own, as a kit does
    EXPECT_EQ (e->selectedPad, 0);
    EXPECT_TRUE (p.pads[0].hasSample());

    // Cancelled dialogs give the empty file: nothing happens (the dialogs' own Cancel is
    // clicked in LoadAndRelinkTests.cpp; this is what their result does).
    e->removeFromDesktop();
    e->selectPad (4);
    e->loadKitChosen ({});
    e->loadFolderChosen ({});
    e->loadSampleChosen ({});
    e->saveKitChosen ({});
    EXPECT_EQ (e->selectedPad, 4);
    EXPECT_EQ (p.getNumPads(), 12);
}

TEST_F (Window, DropsLoadIntoTheirTileAndRefreshOnlyTheSelected)
{
    auto e = open();
    show (*e);
    auto file = TestAudio::writeWav (scratch.file ("drop.wav"), TestAudio::constant (1, 77, 0.5f));
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e->padComponents[3], { file.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (30);
    EXPECT_EQ (e->selectedPad, 0);
    EXPECT_EQ (p.pads[3].getDisplayBuffer().getNumSamples(), 77);
    EXPECT_EQ (e->sampleEditor.getPad(), &p.pads[0]);

    auto other = TestAudio::writeWav (scratch.file ("sel.wav"), TestAudio::constant (1, 55, 0.5f));
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e->padComponents[0], { other.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e->sampleEditor.waveform.currentBuffer()->getNumSamples() == 55; }, 5000));
    e->removeFromDesktop();
}

// The names the save gives what the dialog returns; SaveKitTests.cpp types one into the dialog.
TEST_F (Window, SaveNamesTheKitFile)
{
    const struct { const char* chosen; const char* saved; } cases[] = {
        { "/k/drums", "/k/drums.drumkit" }, { "/k/drums.txt", "/k/drums.drumkit" },
        { "/k/Drums.DRUMKIT", "/k/Drums.DRUMKIT" }, { "/k/mykit.xml", "/k/mykit.drumkit" },
    };
    for (auto c : cases)
        EXPECT_EQ (KestrelboxEditor::kitFileFor (juce::File (c.chosen)).getFullPathName(), c.saved);

    auto e = open();
    e->saveKitChosen (scratch.file ("saved"));
    EXPECT_TRUE (scratch.file ("saved.drumkit").existsAsFile());
}

// What the collection writes and says, from the folder the dialog returns (SaveKitTests.cpp
// clicks Shift+SAVE KIT and names the folder in the dialog).
TEST_F (Window, SaveKitWithSamplesWritesOneFolderAndSaysSo)
{
    TestAudio::writeWav (scratch.file ("src/kick.wav"), TestAudio::constant (1, 100, 0.5f));
    scratch.file ("src/kit.drumkit").replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"2\">"
                                                     "<Pad index=\"0\" samplePath=\"kick.wav\"/><Pad index=\"1\" samplePath=\"gone.wav\"/></KestrelboxKit>");
    ASSERT_FALSE (SessionLoads::loadKit (p.session(), scratch.file ("src/kit.drumkit")).failed);
    auto e = open();
    std::vector<juce::String> shown;
    e->showAlert = [&] (const juce::String& title, const juce::String& message) { shown.push_back (title + ": " + message); };

    e->saveKitWithSamplesChosen (scratch.file ("out"));
    EXPECT_TRUE (scratch.file ("out/samples/kick.wav").existsAsFile());
    EXPECT_EQ (scratch.file ("out").findChildFiles (juce::File::findFiles, false, "*.drumkit").size(), 1);
    EXPECT_TRUE (e->getStatusText().contains ("with 1 sample in out")) << e->getStatusText();
    EXPECT_TRUE (e->getStatusText().contains ("1 sample could not be copied")) << e->getStatusText();
    e->timerCallback();   // the collection's report is not shown again as a load
    EXPECT_TRUE (e->getStatusText().contains ("could not be copied")) << e->getStatusText();

    scratch.file ("blocked").replaceWithText ("a file");
    e->saveKitWithSamplesChosen (scratch.file ("blocked"));
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_TRUE (shown[0].contains ("not saved"));
}

// The alert a failed save raises, from the place the dialog returns (SaveKitTests.cpp drives
// the dialog).
TEST_F (Window, AFailedSaveIsShown)
{
    auto e = open();
    EXPECT_TRUE (e->showAlert != nullptr);   // an asynchronous alert window by default
    std::vector<juce::String> shown;
    e->showAlert = [&] (const juce::String& title, const juce::String& message) { shown.push_back (title + ": " + message); };
    e->saveKitChosen (scratch.file ("fine"));
    EXPECT_TRUE (shown.empty());
    e->saveKitChosen (juce::File ("/proc/no/such/place/kit"));
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_TRUE (shown[0].contains ("/proc/no/such/place/kit.drumkit"));
    EXPECT_TRUE (shown[0].contains ("not saved"));
}

TEST_F (Window, OutsideChangesAreReReadNotReverted)
{
    auto e = open();
    // Another writer (a restore, a kit) changes the selected pad's effects...
    KestrelboxProcessor other;
    other.pads[0].set (Settings::reverbEnabled, 1.0f);
    other.pads[0].set (Settings::compThreshold, -40.0f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    // ...and the panels show them instead of writing their old values back.
    e->timerCallback();
    EXPECT_TRUE (p.pads[0].setting (Settings::reverbEnabled).isOn());
    EXPECT_EQ (p.pads[0].get (Settings::compThreshold), -40.0f);
    EXPECT_TRUE (e->fxPanel.reverbToggle.getToggleState());
    EXPECT_EQ (e->fxPanel.thresholdKnob.getValue(), -40.0);

    // A restore that changes numPads rebuilds the tiles on that tick.
    KestrelboxProcessor bigger;
    bigger.engine.setNumPads (20);
    bigger.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    e->timerCallback();
    EXPECT_EQ (e->padComponents.size(), 20);
}

TEST_F (Window, ClosingWithADialogOpenIsSafe)
{
    auto e = open();
    show (*e);
    GuiTest::clickThroughPeer (e->loadKitButton);   // the dialog opens and stays open
    EXPECT_NE (e->fileChooser, nullptr);
    e.reset();                               // the window goes first; the dialog goes with it
    // The default look and feel is no longer the editor's (which is gone).
    EXPECT_EQ (dynamic_cast<KestrelboxLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (Window, NoPadsMeansAnEmptyGrid)
{
    p.engine.setNumPads (0);
    auto e = open();
    EXPECT_EQ (e->padComponents.size(), 0);
    e->selectPad (0);
    e->timerCallback();
    EXPECT_EQ (e->sampleEditor.getPad(), nullptr);
}
