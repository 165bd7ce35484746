// The one driver name rule: the model name of a driver name, and when two names name the same model.
#include "app/DriverModel.h"

#include <gtest/gtest.h>

using tallywick::app::DriverModel;

TEST(DriverModel, ModelNameRemovesEveryPrefixInOnePass)
{
    const struct {
        const char* driver;
        const char* model;
    } cases[] = {
        {"ORVAN Morvi 44", "Morvi 44"},
        {"Morvi 44", "Morvi 44"},
        {"ORVAN ORVAN Morvi ORVAN 44", "Morvi 44"},
        {"ORVAN  Morvi 44", " Morvi 44"},     // only the prefix's own space goes
        {"orvan Morvi 44", "orvan Morvi 44"}, // case counts
        {"ORVANMorvi 44", "ORVANMorvi 44"},   // the space is part of the prefix
        {"ORVORVAN AN X", "ORVAN X"},         // what one pass leaves behind is not searched again
        {"ORVAN ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriverModel::ModelName(c.driver), c.model) << c.driver;
}

TEST(DriverModel, ThePrefixIsOptionalOnEitherSide)
{
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"ORVAN Morvi 44", "Morvi 44", true},
        {"Morvi 44", "ORVAN Morvi 44", true},
        {"ORVAN Morvi 44", "ORVAN Morvi 44", true},
        {"Morvi 44", "Morvi 44", true},
        {"ORVAN ORVAN Morvi 44", "Morvi 44", true},
        {"Morvi 44", "Morvi 440", false},
        {"ORVAN Morvi 44", "morvi 44", false},
        {"ORVAN  Morvi 44", "Morvi 44", false},
        {"ORVAN Morvi 44", "Lusen 24", false},
        {"", "ORVAN ", true},
        {"", "Morvi 44", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriverModel::SameModel(c.first, c.second), c.same) << c.first << " / " << c.second;
        EXPECT_EQ(DriverModel::SameModel(c.second, c.first), c.same) << c.second << " / " << c.first;
    }
}
