#pragma once

#include "context/MySharedData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace parvane::test
{
// Message thread. Signs a user in for one test, as a developer account when asked (the setting
// that names developer accounts lists the user's address), and signs out again at the end.
class DeveloperAccount
{
public:
    explicit DeveloperAccount (bool developer)
        : shared (MySharedData::getInstance())
    {
        shared->mergeUserInfo (juce::ValueTree ("userData")
                                   .setProperty ("id", 7, nullptr)
                                   .setProperty ("email", "dev@example.test", nullptr));
        shared->getAppSettings ("Parvane").setProperty ("developerAccounts", developer ? "dev@example.test" : "",
                                                        nullptr);
    }
    ~DeveloperAccount()
    {
        shared->getAppSettings ("Parvane").removeProperty ("developerAccounts", nullptr);
        shared->logout();
    }

private:
    std::shared_ptr<MySharedData> shared;
};
} // namespace parvane::test
