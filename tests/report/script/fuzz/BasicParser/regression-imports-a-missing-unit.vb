imports "Nowhere.vb"
