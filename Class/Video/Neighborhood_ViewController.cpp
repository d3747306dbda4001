/*
 * Loads the second video list exactly as the first one loads.
 */
#include "Class/Video/Neighborhood_ViewController.h"

void Neighborhood_ViewController::viewDidLoad() { VedioViewController::viewDidLoad(); }
