#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class API_Adaptor;
class MySharedData;

// The picture of one content-service user. It asks the service for the user's information, fetches
// the picture the reply names into the local mirror and shows it. The owner of the account (the
// account tree's "userId" equals the id shown) can click it to choose a new picture: the centred
// square of the chosen file, scaled to 80 x 80, is written to "Profile Image.jpeg" in the user
// settings folder and uploaded.
//
// Threads: message thread; the client's replies arrive as change messages.
class UserImageBox : public juce::Component, private juce::ChangeListener
{
public:
    UserImageBox();
    ~UserImageBox() override;

    // Shows the user's picture: an unchanged id does nothing; another one clears the picture and
    // queues the user information request (nothing is sent for ids of 0 or less).
    void setUserId (int userId);
    int getShownUserId() const noexcept { return shownUserId; }

    // Decodes the picture file, keeps its centred square scaled to 80 x 80, writes it to imageFile
    // and uploads it; the upload runs off the message thread and tells its outcome as a notice. A
    // path without a picture extension, or a file that does not decode, changes nothing. Message
    // thread.
    void setProfileImage (const juce::String& path);

    // Shows the picture saved by the last choice (imageFile) until the service's one arrives; nothing
    // when there is none or it does not decode. Returns whether it is shown.
    bool showSavedPicture();

    // Whether a click would offer to choose a new picture: the account's "userId" equals the id shown.
    bool isOwnPicture() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override { repaint(); }

    // "Profile Image.jpeg" in the user settings folder.
    static juce::File profileImageFile();

    // The side of the uploaded picture.
    static constexpr int uploadSide = 80;

    // For owners and tests.
    const juce::Image& getImage() const noexcept { return image; }
    API_Adaptor& getClient() noexcept { return *adaptor; }

protected:
    // Opens the file chooser; the chosen path goes to setProfileImage. Tests replace it so that no
    // dialog opens.
    virtual void launchChooser();

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<API_Adaptor> adaptor;
    juce::Image image{ juce::Image::ARGB, 200, 200, true };
    juce::File imageFile;
    int shownUserId = -1;
    bool hasPicture = false; // a decoded picture is in image, not just the cleared one
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserImageBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
