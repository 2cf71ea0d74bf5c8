#pragma once

#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "content/LoopbackContentService.h"
#include "context/MySharedData.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace parvane::test
{
// The account pages against the loopback service: every test starts and ends logged out, with no
// session left for the next one, and logs the service's customer in when it needs an account.
class AccountPageTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        shared->logout();
    }

    void TearDown() override
    {
        // Profile edits and pictures are sent by the library's client, which outlives the test:
        // they end here, their notices with them, and never reach the next test.
        auto& sender = shared->getLibraryManager().apiAdaptor;
        runUntil ([&] { return !sender.isBusy(); }, 20000);
        runUntil ([] { return false; }, 50);
        shared->logout();
        API_Adaptor::clearSessionToken();
        LoopbackContentService::TearDown();
    }

    // Logs the service's customer in as the login page does.
    void logIn()
    {
        API_Adaptor client;
        const auto reply = client.login (loopbackAccounts::adaEmail, loopbackAccounts::adaPassword);
        ASSERT_TRUE (reply.hasProperty ("id"));
        shared->mergeUserInfo (reply);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};
} // namespace parvane::test
