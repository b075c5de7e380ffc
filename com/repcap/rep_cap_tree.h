#pragma once
// The shape of the repeated-capability tree: the child tables of the root, a chassis and a bus
// (every other class has none), whose factories make the objects of the thirteen classes.

#include "com/framework/node.h"

// Root: arm alarms, arm sources, trigger alarms, trigger sources, events, chassis.
RepCapChildTable RootRepCapChildTable();
// Chassis: buses, fans, power lines, temperature sensors, slots, routes.
RepCapChildTable ChassisRepCapChildTable();
// Bus: trigger lines.
RepCapChildTable BusRepCapChildTable();

// Hands the root's child table to the root class, so that Initialize builds the tree.
void InstallRepCapTree();
