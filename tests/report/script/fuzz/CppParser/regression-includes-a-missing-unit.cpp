#include "Nowhere.cpp"
{
}
