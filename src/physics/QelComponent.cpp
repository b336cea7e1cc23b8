/*
 * Defines the script class name and an empty method table ending in its null entry.
 */
#include "physics/QelComponent.h"

const char QelComponent::className[] = "QelComponent";

const ScriptBinding<QelComponent>::MemberEntry QelComponent::methods[] = {
    {nullptr, nullptr},
};
